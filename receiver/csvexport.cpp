/*
 * Turns the stored reports into CSV over repeated calls to one method. The first call fixes the
 * highest id to export and gives the header line; later calls read on from the last id given,
 * until one reports that nothing is left. The position is kept in the object between calls, so one
 * object serves one export and its calls must follow one another.
 */
#include "csvexport.h"

#include "dblane.h"
#include "receiverschema.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace ardevo {

CsvExport::CsvExport(SectionCatalogue sections, int rowsPerPiece)
    : m_sections(std::move(sections)), m_rows(std::max(1, rowsPerPiece))
{}

QString CsvExport::field(const QString &v)
{
    // For example, a"b becomes "a""b", and =1+2 becomes "'=1+2".
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    const bool formula = !v.isEmpty() && formulaStart.contains(v.front());
    if (!formula && !v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) &&
        !v.contains(QLatin1Char('\n')) && !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + (formula ? QStringLiteral("'") : QString()) + q + QLatin1Char('"');
}

bool CsvExport::next(QSqlDatabase &db, QByteArray *piece, bool *done, QString *why)
{
    piece->clear();
    *done = false;
    if (!m_started) {
        auto top = runSql(db, QStringLiteral("SELECT MAX(id) FROM reports"), {}, why);
        if (!top)
            return false;
        // MAX over an empty table gives one row holding NULL, which reads as 0, so the call after
        // the header finishes at once.
        m_until = top->next() ? top->value(0).toLongLong() : 0;
        m_started = true;
        QStringList header = {QStringLiteral("id"), QStringLiteral("received"), QStringLiteral("Ucode"),
                              QStringLiteral("reportId")};
        header << m_sections.codes();
        *piece = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
        return true;
    }
    if (m_after >= m_until) {
        *done = true;
        return true;
    }
    const QStringList cols = ReceiverSchema::columns(m_sections);
    auto q = runSql(db,
                    QStringLiteral("SELECT id, received, ucode, report_id, %1 FROM reports WHERE id > ? AND id <= ? "
                                   "ORDER BY id LIMIT %2")
                        .arg(cols.join(QStringLiteral(", ")))
                        .arg(m_rows),
                    {m_after, m_until}, why);
    if (!q)
        return false;
    int n = 0;
    QStringList row;
    while (q->next()) {
        ++n;
        m_after = q->value(0).toLongLong();
        row.clear();
        for (int i = 0; i < 4 + cols.size(); ++i)
            row << field(q->value(i).toString());
        *piece += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    // Fewer rows than the limit is taken as the end. With 5000 a piece, 12000 reports come as
    // 5000, 5000 and 2000, and the next call finishes without a query.
    if (n < m_rows)
        m_after = m_until;
    if (piece->isEmpty())
        *done = true;
    return true;
}

} // namespace ardevo
