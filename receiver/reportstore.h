#pragma once
#include "receiverconfig.h"
#include "reportvalidator.h"

#include <QDateTime>
#include <QString>

class QIODevice;

namespace ardevo {

// The accepted reports, in SQLite by default or PostgreSQL when configured.
// Every value reaches SQL as a bound parameter.
class ReportStore {
public:
    enum class Result { Stored, Repeat, Failed };

    explicit ReportStore(const ReceiverConfig &config);
    ~ReportStore();
    ReportStore(const ReportStore &) = delete;
    ReportStore &operator=(const ReportStore &) = delete;

    bool open(QString *error);
    Result add(const UsageReport &report, const QDateTime &receivedUtc);
    qint64 count() const;
    bool exportCsv(QIODevice &out, QString *error) const;

private:
    ReceiverConfig m_config;
    QString m_connection;
};

} // namespace ardevo
