#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class QByteArray;
class QIODevice;

namespace ardevo {

// The SQLite store is held by the running receiver alone, so `--export-csv`
// from another process reads the reports through it: over a UNIX socket
// beside the database file, which only the service's own user may open
// (mode 0600, in the service's folder). The stream is framed, so an export
// cut short by a stopping receiver is told apart from a finished one.
class ExportSocket {
public:
    // Pieces of the export, in order; false with *why when it fails.
    using Export = std::function<bool(const std::function<bool(const QByteArray &piece)> &sink, QString *why)>;

    ExportSocket(QString path, Export exporter);
    ~ExportSocket();
    ExportSocket(const ExportSocket &) = delete;
    ExportSocket &operator=(const ExportSocket &) = delete;

    // False with a reason when the socket cannot be made (the receiver runs
    // on without it; only a second process's export is lost).
    bool start(QString *why);

    // The socket beside a database file.
    static QString pathFor(const QString &databasePath);
    // The whole export from a running receiver into out; false with a
    // reason when none answers or the stream breaks off.
    static bool fetch(const QString &path, QIODevice &out, QString *why);

private:
    void serve();
    void answer(int client);

    QString m_path;
    Export m_export;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace ardevo
