#pragma once
#include "receiverconfig.h"
#include "reportvalidator.h"

#include <QHttpServer>
#include <QObject>

namespace ardevo {

class ReportStore;

// Takes usage reports over HTTPS on the one report path and files the
// accepted ones in the store. Plain HTTP is never offered: the form carries
// the account password.
class ReceiverServer : public QObject {
    Q_OBJECT
public:
    ReceiverServer(const ReceiverConfig &config, ReportStore &store, QObject *parent = nullptr);

    // The port listened on (the chosen one when the configuration says 0),
    // or 0 with *error set.
    quint16 listen(QString *error);

signals:
    void reportStored(const QString &ucode);
    void requestRefused(int status, const QString &reason);

private:
    QHttpServerResponse handle(const QHttpServerRequest &request);

    ReceiverConfig m_config;
    ReportStore &m_store;
    ReportValidator m_validator;
    QHttpServer m_http;
};

} // namespace ardevo
