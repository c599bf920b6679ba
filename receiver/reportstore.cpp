#include "reportstore.h"

#include "usage/sections.h"

#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <atomic>

namespace ardevo {

namespace {

// Column per section; lower case so PostgreSQL needs no quoting.
QStringList countColumns()
{
    QStringList cols;
    for (const SectionInfo &s : kSections)
        cols << QString::fromLatin1(s.name.data(), qsizetype(s.name.size())).toLower();
    return cols;
}

QString csvField(const QString &v)
{
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n'))
        && !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

ReportStore::ReportStore(const ReceiverConfig &config) : m_config(config)
{
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("ardevo-receiver-%1").arg(++serial);
}

ReportStore::~ReportStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ReportStore::open(QString *error)
{
    const bool postgres = m_config.dbDriver == QLatin1String("QPSQL");
    QSqlDatabase db = QSqlDatabase::addDatabase(m_config.dbDriver, m_connection);
    if (postgres) {
        db.setHostName(m_config.dbHost);
        db.setPort(m_config.dbPort);
        db.setDatabaseName(m_config.dbName);
        db.setUserName(m_config.dbUser);
        db.setPassword(m_config.dbPassword);
    } else {
        db.setDatabaseName(m_config.dbPath);
    }
    if (!db.open()) {
        if (error)
            *error = QStringLiteral("cannot open the report database: %1").arg(db.lastError().text());
        return false;
    }

    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS reports (")
        + (postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY")
                    : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"))
        + QStringLiteral(", received TEXT NOT NULL, ucode TEXT NOT NULL, report_id TEXT UNIQUE");
    for (const QString &col : countColumns())
        sql += QStringLiteral(", %1 BIGINT NOT NULL").arg(col);
    sql += QLatin1Char(')');
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        if (error)
            *error = QStringLiteral("cannot create the reports table: %1").arg(q.lastError().text());
        return false;
    }
    return true;
}

ReportStore::Result ReportStore::add(const UsageReport &report, const QDateTime &receivedUtc)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return Result::Failed;
    if (!report.reportId.isEmpty()) {
        QSqlQuery seen(db);
        seen.prepare(QStringLiteral("SELECT 1 FROM reports WHERE report_id = ?"));
        seen.addBindValue(report.reportId);
        if (!seen.exec()) {
            db.rollback();
            return Result::Failed;
        }
        if (seen.next()) {
            db.rollback();
            return Result::Repeat;
        }
    }
    const QStringList cols = countColumns();
    QString sql = QStringLiteral("INSERT INTO reports (received, ucode, report_id, ") + cols.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (?, ?, ?");
    for (qsizetype i = 0; i < cols.size(); ++i)
        sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');

    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(receivedUtc.toUTC().toString(Qt::ISODate));
    q.addBindValue(report.ucode);
    q.addBindValue(report.reportId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(report.reportId));
    for (qint64 s : report.scores)
        q.addBindValue(s);
    if (!q.exec() || !db.commit()) {
        db.rollback();
        return Result::Failed;
    }
    return Result::Stored;
}

qint64 ReportStore::count() const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM reports")) && q.next())
        return q.value(0).toLongLong();
    return -1;
}

bool ReportStore::exportCsv(QIODevice &out, QString *error) const
{
    const QStringList cols = countColumns();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT id, received, ucode, report_id, ") + cols.join(QStringLiteral(", "))
                + QStringLiteral(" FROM reports ORDER BY id"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QStringList header = {QStringLiteral("id"), QStringLiteral("received"), QStringLiteral("Ucode"),
                          QStringLiteral("reportId")};
    for (const SectionInfo &s : kSections)
        header << QString::fromLatin1(s.name.data(), qsizetype(s.name.size()));
    QByteArray text = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 4 + cols.size(); ++i)
            row << csvField(q.value(i).toString());
        text += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    if (out.write(text) != text.size()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace ardevo
