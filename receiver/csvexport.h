#pragma once
#include "core/sectioncatalogue.h"

#include <QByteArray>
#include <QString>

class QSqlDatabase;

namespace ardevo {

// The stored reports as CSV, read a bounded run of rows at a time (by id),
// so an export of millions of rows holds one run in memory and never one
// long statement or transaction. The rows are those stored when the export
// began.
class CsvExport {
public:
    explicit CsvExport(SectionCatalogue sections, int rowsPerPiece = 5000);

    // The next piece: the header line first, then runs of rows; empty with
    // *done once every row is out. False with a reason when the database fails.
    bool next(QSqlDatabase &db, QByteArray *piece, bool *done, QString *why);

    // A cell as CSV: quoted when it holds a comma, quote or line break; one
    // that a spreadsheet would read as a formula (=, +, - or @ first, or a
    // tab or carriage return) is quoted and led by an apostrophe, so it
    // stays text.
    static QString field(const QString &value);

private:
    SectionCatalogue m_sections;
    int m_rows;
    bool m_started = false;
    qint64 m_after = 0;
    qint64 m_until = 0;
};

} // namespace ardevo
