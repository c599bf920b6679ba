#pragma once
// Shared set-up for the usage tests: a throw-away TLS certificate and a real
// receiver listening on loopback.
#include "receiverconfig.h"
#include "receiverserver.h"
#include "reportstore.h"

#include <QTemporaryDir>
#include <memory>

namespace ardevo::test {

// A self-signed certificate made with the openssl command for this run only.
struct ThrowAwayCert {
    QString certPath;
    QString keyPath;
    // subjectAltName, e.g. "DNS:localhost,IP:127.0.0.1"
    bool make(const QString &dir, const QString &name,
              const QString &altNames = QStringLiteral("DNS:localhost,IP:127.0.0.1"));
};

class LoopbackReceiver {
public:
    explicit LoopbackReceiver(const QString &dir);
    ~LoopbackReceiver();

    ReceiverConfig config; // edit before start()
    ThrowAwayCert cert;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 start(quint16 port = 0);
    void stop();
    ReportStore &store() { return *m_store; }
    ReceiverServer &server() { return *m_server; }
    std::size_t openConnections() { return m_server ? m_server->http().openConnections() : 0; }
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<ReportStore> m_store;
    std::unique_ptr<ReceiverServer> m_server;
    quint16 m_port = 0;
};

// A throw-away PostgreSQL server on 127.0.0.1 with a password account, for
// the receiver's PostgreSQL store. start() says why when it cannot run here.
class LoopbackPostgres {
public:
    ~LoopbackPostgres();
    bool start(const QString &dir, QString *whyNot);
    void configure(ReceiverConfig &config) const;
    // pg_ctl on this server's data folder, e.g. {"-m", "fast", "-w", "stop"}.
    bool pgCtl(const QStringList &args)
    {
        return run(m_bin + QStringLiteral("/pg_ctl"), QStringList{QStringLiteral("-D"), m_data} + args);
    }

private:
    bool run(const QString &program, const QStringList &args, QString *output = nullptr);

    QString m_bin;
    QString m_data;
    bool m_asPostgresUser = false;
    bool m_running = false;
    quint16 m_port = 0;
};

// One row of the reports table, read back through the CSV export.
QList<QStringList> exportedRows(ReportStore &store);

} // namespace ardevo::test
