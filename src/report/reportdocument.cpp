/*
 * Turns a recorded job into a service report in Spanish: reportHtml() writes the words as one HTML
 * string, reportDocument() lays that out at a given width, and writeReportPdf() paints the result
 * page by page onto A4. ReportLook runs through all three and decides the sizes, whether the
 * serial and notes appear, and whether readings form a table or paragraphs. Letterhead, signature
 * lines and page footer are not in the HTML; the PDF writer draws them around the laid-out text.
 */
#include "report/reportdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTextOption>

namespace ardevo {

namespace {

// Job text goes into the markup through here, so that a value such as "R < 5" shows as typed and
// does not open a tag.
QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// Typed text keeps its lines and spaces.
QString typed(const QString &s)
{
    // Escaping has to come before the line breaks are put in, or the break tags would be escaped
    // too and show as text.
    QString out = esc(s);
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

QString size(const ReportLook &look, qreal v)
{
    return look.font(v);
}

QString timeOf(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString();
}

// Returns finished markup, already escaped, so callers insert it as it is. An empty reading still
// gets a visible placeholder.
QString readingLine(const JobReading &r)
{
    // Both values go into one arg() call, which fills the markers in a single pass. With chained
    // calls a reading of "5%2" and the unit V would come out as "5 V V", because the second call
    // would also fill the marker inside the reading.
    QString s =
        QStringLiteral("%1%2").arg(esc(r.note.text.isEmpty() ? QStringLiteral("(vacío)") : r.note.text),
                                   r.note.unit.isEmpty() ? QString() : QLatin1Char(' ') + esc(r.note.unit));
    return s;
}

QString verdictColour(ReadingNote::Verdict v)
{
    // Without a default label, a compiler that checks enum switches can point out a verdict that
    // has no colour yet. Black is left for values outside the enum.
    switch (v) {
    case ReadingNote::Verdict::InRange: return QStringLiteral("#1d6b2c");
    case ReadingNote::Verdict::OutOfRange: return QStringLiteral("#a8141a");
    case ReadingNote::Verdict::NotANumber: return QStringLiteral("#6a4a00");
    }
    return QStringLiteral("#000000");
}

// The number each step has in the list, by its seq.
QHash<int, int> stepNumbers(const Job &job)
{
    QHash<int, int> n;
    // Counts from 1 in list order, as the numbered list of steps does, so seqs 4 and 7 become 1
    // and 2 and a row in the readings table points at the right item.
    int i = 0;
    for (const JobStep &s : job.steps)
        n.insert(s.seq, ++i);
    return n;
}

} // namespace

// An invalid time gives a dash, so callers need no check of their own. The result is plain text,
// not markup.
QString jobWhen(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QStringLiteral("—");
}

QString reportHtml(const Job &job, const ReportLook &look)
{
    const bool print = look.medium == ReportLook::Medium::Print;
    const QString ink = QStringLiteral("#14202c");
    const QString muted = QStringLiteral("#4a5a6a");
    const QString rule = QStringLiteral("#b8c4cf");
    QString h;
    h += QStringLiteral("<html><body style=\"font-family:'Liberation Sans'; font-size:%1; color:%2;\">")
             .arg(size(look, look.body), ink);
    // In print the letterhead of every page says what this is.
    if (!print)
        h += QStringLiteral(
                 "<p style=\"font-size:%1; font-weight:bold; margin-bottom:%2;\">Informe de servicio</p>")
                 .arg(size(look, look.title), look.len(10, 6));

    // The facts of the job.
    auto fact = [&](const QString &name, const QString &value) {
        // The name is escaped here but the value is not, since it may carry markup, as the
        // serial's does; callers escape it themselves. The width marker is followed by a literal
        // percent sign, giving 28% or 40%.
        return QStringLiteral("<tr><td style=\"color:%1; padding-right:12px;\" width=\"%4%\">%2</td>"
                              "<td style=\"font-weight:bold;\">%3</td></tr>")
            .arg(muted, esc(name), value, print ? QStringLiteral("28") : QStringLiteral("40"));
    };
    QString when = jobWhen(job.started);
    // Only the time of the end is added, so a job from 09:10 to 10:45 shows its date once.
    if (job.ended.isValid())
        when += QStringLiteral(" – ") + timeOf(job.ended);
    // The cellpadding attribute takes a bare number, hence lenPx() and not len(): 4 on screen, and
    // in print 2.5 * 96 / 72 = 3.33, rounded to 3.
    h +=
        QStringLiteral(
            "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" style=\"border-collapse:collapse;\">")
            .arg(look.lenPx(4, 2.5));
    h += fact(QStringLiteral("Fecha y hora"), esc(when));
    h += fact(QStringLiteral("Línea del calentador"),
              esc(job.heater == HeaterLine::None ? QStringLiteral("no elegida") : nameOf(job.heater)));
    // Trimming only decides whether there is a serial to show; the text itself goes in untrimmed.
    // The placeholder sets its own weight because the cell is bold.
    if (look.withEntries)
        h += fact(QStringLiteral("Número de serie"),
                  job.serial.trimmed().isEmpty()
                      ? QStringLiteral("<span style=\"color:%1; font-weight:normal;\">no indicado</span>")
                            .arg(muted)
                      : typed(job.serial));
    // JobRecorder leaves the igniter unset until its type matters to the job, and the row is then
    // left out.
    if (job.igniter)
        h += fact(QStringLiteral("Tipo de encendedor"), esc(nameOf(*job.igniter)));
    h += fact(QStringLiteral("Conclusión"),
              esc(job.conclusion().isEmpty() ? QStringLiteral("—") : job.conclusion()));
    if (!job.ended.isValid())
        h += fact(
            QStringLiteral("Estado"),
            QStringLiteral(
                "La guía se cerró durante el trabajo; el registro llega hasta el último paso mostrado."));
    h += QStringLiteral("</table>");

    // The two kinds of size differ in print. Margins are CSS pixels at 96 dpi, which the text
    // engine scales, so 14 points become 19px; fonts are device pixels already, so 13 points at
    // 300 dpi become 54px.
    const QString sectionStyle =
        QStringLiteral("font-size:%1; font-weight:bold; margin-top:%2; margin-bottom:%3;")
            .arg(size(look, look.section), look.len(24, 14), look.len(8, 5));

    // The steps, numbered.
    h += QStringLiteral("<p style=\"%1\">Pasos realizados</p>").arg(sectionStyle);
    if (job.steps.isEmpty())
        h += QStringLiteral("<p style=\"color:%1;\">Ningún paso registrado.</p>").arg(muted);
    h += QStringLiteral("<ol>");
    for (const JobStep &s : job.steps) {
        // A step recorded without a heading falls back to its page value, so the list item is
        // never left without a name.
        const QString heading = esc(s.heading.isEmpty() ? s.page : s.heading);
        QString line;
        switch (s.kind) {
        case JobStep::Kind::Step: line = QStringLiteral("<b>%1</b>").arg(heading); break;
        case JobStep::Kind::Back: line = QStringLiteral("<b>Atrás:</b> de nuevo en «%1»").arg(heading); break;
        case JobStep::Kind::Consulted: line = QStringLiteral("<i>Consultado:</i> %1").arg(heading); break;
        }
        QStringList meta;
        meta << timeOf(s.at);
        if (!s.family.isEmpty())
            meta << esc(s.family);
        line += QStringLiteral(" <span style=\"color:%1; font-size:%2;\">(%3)</span>")
                    .arg(muted, size(look, look.small), meta.join(QStringLiteral(" · ")));
        // JobRecorder stores a question for consulted pages as well, so they are filtered out
        // here.
        if (!s.question.isEmpty() && s.kind != JobStep::Kind::Consulted)
            line += QStringLiteral("<br><span style=\"color:%1;\">%2</span>").arg(muted, esc(s.question));
        for (const JobReading &r : job.readingsOf(s.seq))
            line += QStringLiteral("<br>Lectura: <b>%1</b> — <span style=\"color:%2;\">%3</span>")
                        .arg(readingLine(r), verdictColour(r.note.verdict), verdictText(r.note.verdict));
        // The answer is stored only when the job moves on from the step, so the last step shown
        // usually has none.
        if (!s.answer.isEmpty())
            line += QStringLiteral("<br>Respuesta: <b>%1</b>").arg(esc(s.answer));
        h += QStringLiteral("<li style=\"margin-bottom:%1;\">%2</li>").arg(look.len(10, 4), line);
    }
    h += QStringLiteral("</ol>");

    // The readings, with their verdicts.
    h += QStringLiteral("<p style=\"%1\">Lecturas</p>").arg(sectionStyle);
    if (job.readings.isEmpty()) {
        h += QStringLiteral("<p style=\"color:%1;\">No se tomaron lecturas.</p>").arg(muted);
    } else if (print) {
        const QHash<int, int> numbers = stepNumbers(job);
        h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%2\" border=\"1\" "
                            "style=\"border-collapse:collapse; border-color:%1;\">")
                 .arg(rule)
                 .arg(look.lenPx(4, 4));
        // Qt repeats the rows of a table head on each page the table runs over, so a long list of
        // readings keeps its column titles.
        h += QStringLiteral("<thead><tr style=\"background-color:#e6ecf1; font-weight:bold;\">"
                            "<td>Paso</td><td>Hora</td><td>Lectura</td><td>Rango "
                            "esperado</td><td>Resultado</td><td>Calculado</td></tr></thead>");
        // JobRecorder writes step 0 for a reading taken with no entry on screen. Its seqs start at
        // 1, so 0 is not in the hash and the cell shows a dash.
        for (const JobReading &r : job.readings)
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td><b>%3</b></td><td>%4</td>"
                                "<td style=\"color:%5; font-weight:bold;\">%6</td><td>%7</td></tr>")
                     .arg(numbers.contains(r.step) ? QString::number(numbers.value(r.step))
                                                   : QStringLiteral("—"),
                          timeOf(r.at), readingLine(r), esc(rangeText(r.note)), verdictColour(r.note.verdict),
                          verdictText(r.note.verdict),
                          esc(r.note.workedOut.isEmpty() ? QStringLiteral("—") : r.note.workedOut));
        h += QStringLiteral("</table>");
    } else {
        // On screen each reading is a paragraph that can wrap, in place of the six-column table;
        // the step number and the time are left out.
        for (const JobReading &r : job.readings)
            h += QStringLiteral("<p><b>%1</b> — esperado %2 — <span style=\"color:%3; "
                                "font-weight:bold;\">%4</span>%5</p>")
                     .arg(readingLine(r), esc(rangeText(r.note)), verdictColour(r.note.verdict),
                          verdictText(r.note.verdict),
                          r.note.workedOut.isEmpty() ? QString()
                                                     : QStringLiteral("<br>") + esc(r.note.workedOut));
    }

    if (look.withEntries) {
        h += QStringLiteral("<p style=\"%1\">Notas</p>").arg(sectionStyle);
        h += job.notes.trimmed().isEmpty()
                 ? QStringLiteral("<p style=\"color:%1;\">Sin notas.</p>").arg(muted)
                 : QStringLiteral("<p>%1</p>").arg(typed(job.notes));
    }

    h += QStringLiteral("</body></html>");
    return h;
}

std::unique_ptr<QTextDocument> reportDocument(const Job &job, const ReportLook &look, qreal width,
                                              QPaintDevice *device)
{
    auto doc = std::make_unique<QTextDocument>();
    // The layout measures text at this device's resolution. The document does not own the device,
    // so the device has to outlive it.
    if (device)
        doc->documentLayout()->setPaintDevice(device);
    // A serial or a note without spaces still wraps inside the page.
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    // The caller's rectangle already holds the page margins; the default document margin would add
    // to them.
    doc->setDocumentMargin(0);
    // The list's numbers stand in this indent.
    doc->setIndentWidth(look.medium == ReportLook::Medium::Print ? 9 * look.pxPerPoint : 40);
    QFont font(QStringLiteral("Liberation Sans"));
    // The same sum as ReportLook::font(), so text outside the body style matches it: 10 points in
    // print give 41.67, rounded to 42 pixels, and the screen gives 24.
    font.setPixelSize(
        qRound(look.medium == ReportLook::Medium::Print ? look.body * look.pxPerPoint : look.body));
    doc->setDefaultFont(font);
    doc->setHtml(reportHtml(job, look));
    // Only the width is fixed here, so the document is one continuous column until a caller sets a
    // page size.
    doc->setTextWidth(width);
    return doc;
}

QString reportFileName(const Job &job)
{
    // A job without a start time is named by the present moment. The stamp is written with dashes
    // because some file systems refuse colons.
    const QDateTime t = job.started.isValid() ? job.started : QDateTime::currentDateTime();
    return QStringLiteral("informe_servicio_%1.pdf").arg(t.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

// On failure the reason goes to error, which may be null; on success error is left untouched.
// Every early return skips commit(), so a report already standing under this name stays as it was.
bool writeReportPdf(const Job &job, const QString &file, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(file);
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("no se puede crear la carpeta %1").arg(info.absolutePath()));
    // Committed whole or not at all: a half-written file never stands under
    // the report's name.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("no se puede escribir %1").arg(file));
    {
        // The writer, the document and the painter live in this inner block, so they are gone
        // before the file is committed. They are destroyed in reverse order, which lets the
        // document go before the writer it measures with.
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // With no margins the writer's width and height span the whole sheet, so the positions
        // below count from the paper's edge.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(ReportLook::printDpi);
        writer.setTitle(QStringLiteral("Informe de servicio ") + jobWhen(job.started));
        writer.setCreator(QStringLiteral("Ardevo"));
        // Device pixels per millimetre: 300 / 25.4 = 11.81. The resolution has to be set before
        // this line.
        const qreal mm = writer.resolution() / 25.4;
        const QRectF page(0, 0, writer.width(), writer.height());
        // The text gets 174 by 243 mm of the 210 by 297 mm sheet; the letterhead and the footer
        // are drawn in the bands left above and below.
        const QRectF body = page.adjusted(18 * mm, 34 * mm, -18 * mm, -20 * mm);

        auto doc = reportDocument(job, ReportLook::print(), body.width(), &writer);
        // This breaks the column into pages exactly as tall as the body, which the page count and
        // the offsets below rely on.
        doc->setPageSize(body.size());
        // The signature lines close the last page, on a page of their own
        // only when the report leaves no room for them.
        const qreal signatures = 22 * mm;
        // With a body of 243 mm, a text 470 mm long takes two pages and uses 227 mm of the second.
        // That is more than 243 - 22 = 221, so a third page is added; at 460 mm it uses 217 and
        // the signatures fit on page two.
        const qreal usedOnLast = doc->size().height() - (doc->pageCount() - 1) * body.height();
        const int pages = doc->pageCount() + (usedOnLast > body.height() - signatures ? 1 : 0);

        QPainter p;
        if (!p.begin(&writer))
            return fail(QStringLiteral("no se puede escribir %1").arg(file));
        QSvgRenderer logo(QStringLiteral(":/art/logo.svg"));
        QFont small(QStringLiteral("Liberation Sans"));
        small.setPointSizeF(8);
        QFont heading(QStringLiteral("Liberation Sans"));
        heading.setPointSizeF(12);
        heading.setBold(true);
        for (int i = 0; i < pages; ++i) {
            // The writer starts on its first page, so a new one is asked for only from the second
            // on.
            if (i > 0)
                writer.newPage();
            // Letterhead: the guide's logo, what this is, and a rule.
            const QRectF logoRect(18 * mm, 12 * mm, 80 * mm, 80 * mm * 90 / 640);
            // The logo box is 80 by 11.25 mm and ends 23.25 mm down, above the rule at 27 mm.
            // Without a usable logo the letterhead keeps its layout and leaves the box empty.
            if (logo.isValid())
                logo.render(&p, logoRect);
            p.setPen(QColor(0x14, 0x28, 0x3c));
            p.setFont(heading);
            // The box runs from the logo to the right margin at half the logo's height; the job's
            // date goes into the same box moved down by that half, so the two lines together match
            // the logo.
            const QRectF right(logoRect.right(), logoRect.top(), page.width() - 18 * mm - logoRect.right(),
                               logoRect.height() / 2);
            p.drawText(right, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("INFORME DE SERVICIO"));
            p.setFont(small);
            p.setPen(QColor(0x4a, 0x5a, 0x6a));
            p.drawText(right.translated(0, right.height()), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("Trabajo del %1").arg(jobWhen(job.started)));
            p.setPen(QPen(QColor(0xf2, 0xb2, 0x33), 0.6 * mm));
            p.drawLine(QPointF(18 * mm, 27 * mm), QPointF(page.width() - 18 * mm, 27 * mm));

            p.save();
            // Shifts the document up by the pages already drawn, so page i starts at the top of
            // the body: for i = 1, 243 mm into the text lands at 34 - 243 + 243 = 34 mm. The
            // rectangle passed to drawContents() clips away the neighbouring pages.
            p.translate(body.left(), body.top() - i * body.height());
            doc->drawContents(&p, QRectF(0, i * body.height(), body.width(), body.height()));
            // The footer and signatures are placed in sheet coordinates, so the shift has to be
            // undone first.
            p.restore();
            if (i == pages - 1) {
                // The line stands 8 mm above the body's end, which leaves 14 of the 22 mm kept
                // free for signing above it; the label below ends 1 mm short of the edge.
                const qreal y = body.bottom() - 8 * mm;
                // Two lines with a gap of 12 mm between them: (174 - 12) / 2 = 81 mm each, the
                // second starting 93 mm after the first.
                const qreal w = (body.width() - 12 * mm) / 2;
                p.setPen(QPen(QColor(0x4a, 0x5a, 0x6a), 0.3 * mm));
                p.setFont(small);
                for (int k = 0; k < 2; ++k) {
                    const qreal x = body.left() + k * (w + 12 * mm);
                    p.drawLine(QPointF(x, y), QPointF(x + w, y));
                    p.drawText(QRectF(x, y + 1 * mm, w, 6 * mm), Qt::AlignLeft | Qt::AlignTop,
                               k == 0 ? QStringLiteral("Firma del técnico")
                                      : QStringLiteral("Firma del cliente"));
                }
            }

            // The rule lies 6 mm below the body's end, so the text cannot reach it.
            p.setPen(QPen(QColor(0xb8, 0xc4, 0xcf), 0.3 * mm));
            p.drawLine(QPointF(18 * mm, page.height() - 14 * mm),
                       QPointF(page.width() - 18 * mm, page.height() - 14 * mm));
            p.setPen(QColor(0x4a, 0x5a, 0x6a));
            p.setFont(small);
            const QRectF foot(18 * mm, page.height() - 13 * mm, page.width() - 36 * mm, 6 * mm);
            p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Registrado en el equipo con la guía Ardevo"));
            // Shares the footer's rectangle with the text on the left. The total includes a page
            // added only for the signatures.
            p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("Página %1 de %2").arg(i + 1).arg(pages));
        }
        // Ending the painter writes the closing part of the PDF, so it has to happen before
        // commit().
        if (!p.end())
            return fail(QStringLiteral("no se puede escribir %1").arg(file));
    }
    // The file takes its final name only here. Write errors met while painting also make commit()
    // fail, so they need no check along the way.
    if (!out.commit())
        return fail(QStringLiteral("no se puede escribir %1").arg(file));
    return true;
}

} // namespace ardevo
