#pragma once
#include "core/jobrecord.h"

#include <QString>
#include <memory>

class QPaintDevice;
class QTextDocument;

namespace ardevo {

// The words of a service report, laid out by Qt's text engine: the same
// document serves the report page on screen and the PDF.
struct ReportLook {
    enum class Medium { Screen, Print };
    Medium medium = Medium::Print;
    // Font sizes: window units on screen, points in print.
    qreal body = 10;
    qreal small = 8.5;
    qreal section = 13;
    qreal title = 18;
    // The serial and the notes; on screen they stand in their own fields.
    bool withEntries = true;
    // Layout pixels per point: the PDF is laid out at its device's resolution.
    qreal pxPerPoint = printDpi / 72.0;
    static constexpr int printDpi = 300;
    static ReportLook screen() { return {Medium::Screen, 24, 22, 28, 32, false, 1}; }
    static ReportLook print() { return {}; }
    // A length: window units on screen, points in print, as CSS pixels. The
    // text engine scales lengths (not font sizes) from 96 dpi to the device.
    QString len(qreal screenUnits, qreal points) const
    {
        return QStringLiteral("%1px").arg(lenPx(screenUnits, points));
    }
    int lenPx(qreal screenUnits, qreal points) const
    {
        return qRound(medium == Medium::Screen ? screenUnits : points * 96 / 72);
    }
    QString font(qreal v) const
    {
        return QStringLiteral("%1px").arg(qRound(medium == Medium::Screen ? v : v * pxPerPoint));
    }
};

QString reportHtml(const Job &job, const ReportLook &look);
// The document laid out `width` wide for the device (null: the screen).
std::unique_ptr<QTextDocument> reportDocument(const Job &job, const ReportLook &look, qreal width,
                                              QPaintDevice *device = nullptr);

// An A4 PDF of the report; false (with a reason) when the file cannot be written.
bool writeReportPdf(const Job &job, const QString &file, QString *error = nullptr);
// The file name a saved report gets: from the job's date and time.
QString reportFileName(const Job &job);

// How a job is named in lists and headers.
QString jobWhen(const QDateTime &t);

} // namespace ardevo
