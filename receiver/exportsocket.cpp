/*
 * Passes a CSV export from a running receiver to another process over a Unix socket. One side
 * listens on a thread of its own and answers clients one at a time; the other connects and writes
 * what it receives to a device. Pieces travel as frames, a four-byte length followed by the data,
 * and two reserved lengths mark a complete or a broken export, so the reader can tell a finished
 * file from a cut one.
 */
#include "exportsocket.h"

#include "receiverlog.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ardevo {

namespace {

// Both are sent in place of a length, so no piece may have these sizes: an empty piece would read
// as the end of the export.
constexpr quint32 kEnd = 0;
constexpr quint32 kBroken = 0xffffffffu;

bool address(const QString &path, sockaddr_un *a)
{
    const QByteArray p = QFile::encodeName(path);
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    // A path that just fills sun_path is refused too, which leaves room for the closing zero byte
    // set by the memset.
    if (p.size() >= qsizetype(sizeof a->sun_path))
        return false;
    std::memcpy(a->sun_path, p.constData(), size_t(p.size()));
    return true;
}

bool writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        // send() may take only part of the data, so the loop goes on from there. MSG_NOSIGNAL
        // turns a reader that has gone into an error instead of a SIGPIPE, which would end the
        // process by default.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

bool readAll(int fd, char *data, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the other side closed; before all n bytes have come, that is a failure.
        if (r <= 0)
            return false;
        data += r;
        n -= size_t(r);
    }
    return true;
}

bool frame(int fd, quint32 length, const char *data = nullptr)
{
    // Highest byte first, whatever the machine's own order: 5000 is sent as 00 00 13 88.
    const unsigned char head[4] = {uchar(length >> 24), uchar(length >> 16), uchar(length >> 8), uchar(length)};
    return writeAll(fd, reinterpret_cast<const char *>(head), 4) && (!data || writeAll(fd, data, length));
}

} // namespace

QString ExportSocket::pathFor(const QString &databasePath)
{
    return databasePath + QStringLiteral(".export");
}

ExportSocket::ExportSocket(QString path, Export exporter) : m_path(std::move(path)), m_export(std::move(exporter)) {}

ExportSocket::~ExportSocket()
{
    // The byte in the pipe wakes serve() from its poll. An export under way ends first, because
    // the pipe is looked at only between clients. The join comes before the closing, since the
    // thread uses these descriptors.
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    for (int fd : m_stop)
        if (fd >= 0)
            ::close(fd);
}

bool ExportSocket::start(QString *why)
{
    sockaddr_un a;
    if (!address(m_path, &a)) {
        *why = QStringLiteral("the path %1 is too long for a socket").arg(m_path);
        return false;
    }
    // One left by a receiver that was killed answers nobody: it goes.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only a socket that refuses a connection is removed. Another kind of file, or a socket with a
    // live listener, stays, and the bind below then fails.
    struct stat st {};
    if (::lstat(a.sun_path, &st) == 0 && S_ISSOCK(st.st_mode) &&
        ::connect(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        ::unlink(a.sun_path);
    ::close(probe);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mask makes the socket private from the moment bind creates it. It applies to the whole
    // process, so it is put back at once.
    const mode_t mask = ::umask(077);
    const bool bound = m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::umask(mask);
    if (!bound || ::listen(m_listener, 4) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
        *why = QStringLiteral("cannot listen on %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        if (m_listener >= 0)
            ::close(m_listener);
        // Keeps the destructor from closing the descriptor again or unlinking a path that another
        // receiver may hold.
        m_listener = -1;
        return false;
    }
    ::chmod(a.sun_path, 0600);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void ExportSocket::serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listener, so a stop wins over a client that is waiting at the same
        // time.
        if (fds[1].revents)
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only the service's own user (or root) may take the reports.
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 &&
            (peer.uid == ::geteuid() || peer.uid == 0)) {
            // A client that takes nothing for 30 seconds makes the send fail, so it cannot hold up
            // this thread and the clients behind it for ever.
            const timeval patience{30, 0};
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            answer(client);
        }
        ::close(client);
    }
}

void ExportSocket::answer(int client)
{
    QString why;
    bool open = true;
    const bool ok = m_export(
        [&](const QByteArray &piece) {
            // Once a send has failed, open stays false: nothing more is written after a frame that
            // may be cut short, and the result tells the exporter to stop.
            open = open && frame(client, quint32(piece.size()), piece.constData());
            return open;
        },
        &why);
    if (ok && open) {
        frame(client, kEnd);
        return;
    }
    // Still open here means that the export failed, not the client, so the client can be told.
    if (open)
        frame(client, kBroken);
    qCWarning(receiverLog).noquote() << "CSV export to another process broken off:"
                                     << (why.isEmpty() ? QStringLiteral("it stopped reading") : why);
}

// On false, out may already hold part of the export; the caller must not take it for a whole one.
bool ExportSocket::fetch(const QString &path, QIODevice &out, QString *why)
{
    sockaddr_un a;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !address(path, &a) || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        *why = QStringLiteral("no running receiver answers on %1").arg(path);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    QByteArray piece;
    for (;;) {
        unsigned char head[4];
        if (!readAll(fd, reinterpret_cast<char *>(head), 4)) {
            *why = QStringLiteral("the running receiver stopped in the middle of the export");
            break;
        }
        const quint32 length = quint32(head[0]) << 24 | quint32(head[1]) << 16 | quint32(head[2]) << 8 | head[3];
        if (length == kEnd) {
            ::close(fd);
            return true;
        }
        // Checked before the buffer is resized, so a wrong length cannot ask for more than 64 MiB.
        if (length == kBroken || length > (64u << 20)) {
            *why = QStringLiteral("the running receiver could not read its reports (see its log)");
            break;
        }
        piece.resize(qsizetype(length));
        if (!readAll(fd, piece.data(), length)) {
            *why = QStringLiteral("the running receiver stopped in the middle of the export");
            break;
        }
        // A short write counts as a failure as well, so a full disk does not pass for a finished
        // export.
        if (out.write(piece) != piece.size()) {
            *why = out.errorString();
            break;
        }
    }
    ::close(fd);
    return false;
}

} // namespace ardevo
