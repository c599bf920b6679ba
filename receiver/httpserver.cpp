#include "httpserver.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace ardevo {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b)
{
    return beast::iequals(a, b);
}

// What a closing connection still reads and throws away, so that the peer's
// unread request bytes do not turn our last answer into a reset.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr std::chrono::milliseconds kDrainTime{2000};
// TLS goodbye: ours is sent at once; many clients never send theirs.
constexpr std::chrono::milliseconds kShutdownTime{250};

} // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const
{
    for (const auto &[k, v] : headers)
        if (iequals(k, name))
            return v;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> HttpRequest::basicCredentials() const
{
    const auto value = header("Authorization");
    if (!value || value->size() < 6 || !iequals(std::string_view(*value).substr(0, 6), "Basic "))
        return std::nullopt;
    std::string_view encoded = std::string_view(*value).substr(6);
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.remove_prefix(1);
    if (encoded.empty() || encoded.size() > 1024)
        return std::nullopt;
    // The decoder stops at the padding; what precedes it must all be read,
    // and padding only ever completes a four-character group.
    std::string_view data = encoded;
    while (!data.empty() && data.back() == '=' && encoded.size() - data.size() < 2)
        data.remove_suffix(1);
    if (data.size() != encoded.size() && encoded.size() % 4 != 0)
        return std::nullopt;
    std::string decoded(beast::detail::base64::decoded_size(data.size() + 3), '\0');
    const auto [written, read] = beast::detail::base64::decode(decoded.data(), data.data(), data.size());
    if (read != data.size())
        return std::nullopt;
    decoded.resize(written);
    const auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

HttpResponse HttpResponse::text(int status, std::string body)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::basicChallenge(std::string_view realm)
{
    HttpResponse r = text(401, "login required\n");
    r.headers.emplace_back("WWW-Authenticate",
                           "Basic realm=\"" + std::string(realm) + "\", charset=\"UTF-8\"");
    return r;
}

// Answers handed back after stop() must not reach an executor that is being
// torn down; they pass through this gate.
struct Gate {
    std::mutex mutex;
    bool open = true;
};

struct Route {
    std::string method;
    std::string path;
    HttpHandler handler;
};

class Session;

struct HttpServer::Impl {
    explicit Impl(HttpLimits l) : limits(l), ssl(ssl::context::tls_server)
    {
        ioc.emplace(std::max(1, l.threads));
    }

    HttpLimits limits;
    ssl::context ssl;
    std::vector<Route> routes;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> periodic;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    mutable std::mutex mutex; // guards the counts and the session table
    std::size_t open = 0;
    std::unordered_map<std::string, std::size_t> perAddress;
    std::unordered_map<Session *, std::weak_ptr<Session>> sessions;

    std::optional<net::io_context> ioc;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptRetry;
    std::vector<std::unique_ptr<net::steady_timer>> timers;
    std::vector<std::thread> threads;
    bool stopped = false;
    std::atomic<std::uint64_t> refusedAtCap{0};
    std::atomic<std::uint64_t> timedOut{0};

    void accept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    void tick(std::size_t index);
    void release(const std::string &address, Session *session)
    {
        std::lock_guard lock(mutex);
        --open;
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
        sessions.erase(session);
    }
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl &server, tcp::socket &&socket, std::string address)
        : m_server(server), m_stream(std::move(socket), server.ssl), m_address(std::move(address)),
          m_buffer(server.limits.maxHeaderBytes + 16 * 1024)
    {}
    ~Session() { m_server.release(m_address, this); }

    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }

    void dropPending() { m_pending.reset(); }

private:
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }
    const HttpLimits &limits() const { return m_server.limits; }

    void handshake()
    {
        expireIn(limits().handshakeTimeout);
        m_stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return self->closeNow(self->stalled(ec));
            self->readHeader(true);
        });
    }

    void readHeader(bool first)
    {
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(std::min<std::size_t>(limits().maxHeaderBytes, UINT32_MAX)));
        m_parser->body_limit(limits().maxBodyBytes);
        m_idle = !first;
        expireIn(first ? limits().headerTimeout : limits().idleTimeout);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    // Parse errors get an answer; a peer that went away or ran out of time
    // gets none.
    bool answerParseError(beast::error_code ec)
    {
        if (ec == http::error::body_limit) {
            refuse(413, "request body over the limit\n");
            return true;
        }
        if (ec == http::error::header_limit) {
            refuse(431, "request header too large\n");
            return true;
        }
        if (ec.category() == beast::error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            refuse(400, "malformed request\n");
            return true;
        }
        return false;
    }

    void onHeader(beast::error_code ec)
    {
        if (ec) {
            // A kept-alive connection that goes quiet has done nothing wrong.
            if (!answerParseError(ec))
                closeNow(!(m_idle && m_buffer.size() == 0) && stalled(ec));
            return;
        }
        const auto &h = m_parser->get();
        m_version = h.version();

        // One way to tell where the body ends, or the request is refused:
        // two framings let a proxy in front and this server disagree.
        int lengths = 0;
        int encodings = 0;
        for (const auto &f : h) {
            if (f.name() == http::field::content_length) {
                ++lengths;
                const auto v = f.value();
                if (v.empty() ||
                    !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    ++lengths;
            } else if (f.name() == http::field::transfer_encoding) {
                ++encodings;
                if (!iequals(f.value(), "chunked"))
                    ++encodings;
            }
        }
        if (lengths > 1 || encodings > 1 || (lengths && encodings))
            return refuse(400, "ambiguous request framing\n");

        const std::string_view target = h.target();
        const std::string_view path = target.substr(0, target.find('?'));
        const Route *match = nullptr;
        bool pathKnown = false;
        for (const Route &r : m_server.routes) {
            if (r.path != path)
                continue;
            pathKnown = true;
            if (iequals(r.method, h.method_string()))
                match = &r;
        }
        if (!match) {
            if (pathKnown) {
                std::string allow;
                for (const Route &r : m_server.routes)
                    if (r.path == path)
                        allow += (allow.empty() ? "" : ", ") + r.method;
                return refuse(405, "method not allowed\n", {{"Allow", allow}});
            }
            return refuse(404, "not found\n");
        }
        m_route = match;

        if (m_parser->is_done())
            return dispatch();
        const auto expect = h[http::field::expect];
        if (iequals(expect, "100-continue")) {
            auto cont =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, m_version);
            lowest().expires_after(limits().writeTimeout);
            http::async_write(m_stream, *cont,
                              [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->closeNow();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        expireIn(limits().bodyTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 if (!self->answerParseError(ec))
                                     self->closeNow(self->stalled(ec));
                                 return;
                             }
                             self->dispatch();
                         });
    }

    void dispatch()
    {
        lowest().expires_never();
        auto message = m_parser->release();
        m_keepAlive = message.keep_alive();
        HttpRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.path = request.target.substr(0, request.target.find('?'));
        for (const auto &f : message)
            request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        request.body = std::move(message.body());
        request.remoteAddress = m_address;

        m_pending = shared_from_this();
        auto once = std::make_shared<std::atomic<bool>>(false);
        HttpReply reply = [weak = weak_from_this(), gate = m_server.gate, once](HttpResponse response) {
            if (once->exchange(true))
                return;
            std::lock_guard lock(gate->mutex);
            if (!gate->open)
                return;
            if (auto self = weak.lock())
                net::post(self->m_stream.get_executor(), [self, response = std::move(response)]() mutable {
                    self->m_pending.reset();
                    self->write(std::move(response), self->m_keepAlive);
                });
        };
        m_route->handler(request, std::move(reply));
    }

    void refuse(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpResponse r = HttpResponse::text(status, std::move(body));
        r.headers = std::move(headers);
        // The rest of the request is never read, so the connection cannot
        // carry another one.
        write(std::move(r), false);
    }

    void write(HttpResponse response, bool keepAlive)
    {
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(response.status), m_version == 10 ? 10 : 11);
        res->set(http::field::content_type, response.contentType);
        for (const auto &[k, v] : response.headers)
            res->insert(k, v);
        res->body() = std::move(response.body);
        res->keep_alive(keepAlive);
        res->prepare_payload();
        lowest().expires_after(limits().writeTimeout);
        http::async_write(m_stream, *res,
                          [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
                              if (ec)
                                  return self->closeNow();
                              if (keepAlive)
                                  return self->readHeader(false);
                              self->shutdown();
                          });
    }

    // Says goodbye in TLS, then reads and drops what the peer still sends for
    // a bounded time, so the answer is not lost to a reset.
    void shutdown()
    {
        lowest().expires_after(kShutdownTime);
        m_stream.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            self->lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            self->m_drained = 0;
            self->lowest().expires_after(kDrainTime);
            self->drain();
        });
    }

    void drain()
    {
        m_scratch.resize(4096);
        lowest().async_read_some(net::buffer(m_scratch),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_drained += n;
                                     if (ec || self->m_drained > kDrainBytes)
                                         return self->closeNow();
                                     self->drain();
                                 });
    }

    void expireIn(std::chrono::milliseconds t)
    {
        m_deadline = std::chrono::steady_clock::now() + t;
        lowest().expires_after(t);
    }
    // Ended by its deadline rather than by the peer; TLS may report a
    // time-out underneath it as an error of its own.
    bool stalled(beast::error_code ec) const
    {
        return ec == beast::error::timeout || std::chrono::steady_clock::now() >= m_deadline;
    }

    void closeNow(bool stalled = false)
    {
        if (stalled)
            ++m_server.timedOut;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().socket().close(ignored);
    }

    HttpServer::Impl &m_server;
    beast::ssl_stream<beast::tcp_stream> m_stream;
    std::string m_address;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    const Route *m_route = nullptr;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_idle = false; // waiting for a further request on a kept-alive connection
    std::chrono::steady_clock::time_point m_deadline;
    std::shared_ptr<Session> m_pending; // alive while a handler holds the answer
    std::vector<char> m_scratch;
    std::size_t m_drained = 0;
};

void HttpServer::Impl::accept()
{
    acceptor->async_accept(net::make_strand(*ioc), [this](beast::error_code ec, tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

void HttpServer::Impl::onAccept(beast::error_code ec, tcp::socket socket)
{
    if (ec == net::error::operation_aborted || !acceptor->is_open())
        return;
    if (ec) {
        // Out of descriptors or the like: back off briefly instead of spinning.
        acceptRetry->expires_after(std::chrono::milliseconds(50));
        acceptRetry->async_wait([this](beast::error_code e) {
            if (!e)
                accept();
        });
        return;
    }
    beast::error_code aec;
    auto remote = socket.remote_endpoint(aec).address();
    if (remote.is_v6() && remote.to_v6().is_v4_mapped())
        remote = net::ip::make_address_v4(net::ip::v4_mapped, remote.to_v6());
    const std::string address = aec ? std::string() : remote.to_string();

    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex);
        std::size_t &mine = perAddress[address];
        if (!aec && open < limits.maxConnections && mine < limits.maxConnectionsPerAddress) {
            ++open;
            ++mine;
            session = std::make_shared<Session>(*this, std::move(socket), address);
            sessions.emplace(session.get(), session);
        } else if (mine == 0) {
            perAddress.erase(address);
        }
    }
    if (session) {
        session->start();
    } else {
        // Refused at once: a full table must not queue anybody behind it.
        ++refusedAtCap;
        beast::error_code ignored;
        socket.set_option(net::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
    }
    accept();
}

void HttpServer::Impl::tick(std::size_t index)
{
    timers[index]->expires_after(periodic[index].first);
    timers[index]->async_wait([this, index](beast::error_code ec) {
        if (ec)
            return;
        periodic[index].second();
        tick(index);
    });
}

HttpServer::HttpServer(HttpLimits limits) : m_impl(std::make_shared<Impl>(limits)) {}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::route(std::string method, std::string path, HttpHandler handler)
{
    m_impl->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void HttpServer::every(std::chrono::milliseconds period, std::function<void()> fn)
{
    m_impl->periodic.emplace_back(period, std::move(fn));
}

namespace {

// A TLS file read whole, or why it cannot be: OpenSSL's own error names
// neither the file nor the reason ("permission denied"), and that is what an
// operator has to fix.
bool readTlsFile(const std::string &path, std::string *bytes, std::string *why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    // Sized once, so that no copy of a key is left behind in freed memory.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes->reserve(std::size_t(st.st_size) + 1);
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes->append(chunk, std::size_t(n));
    const int readError = n < 0 ? errno : 0;
    ::close(fd);
    OPENSSL_cleanse(chunk, sizeof chunk);
    if (readError != 0) {
        *why = path + ": " + std::strerror(readError);
        return false;
    }
    return true;
}

} // namespace

std::uint16_t HttpServer::listen(const std::string &address, std::uint16_t port,
                                 const std::string &certificateChainFile, const std::string &keyFile,
                                 std::string *error)
{
    Impl &d = *m_impl;
    auto fail = [error](std::string why) -> std::uint16_t {
        if (error)
            *error = std::move(why);
        return 0;
    };
    try {
        d.ssl.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                          ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                          ssl::context::single_dh_use);
        // Idle connections give their record buffers back.
        SSL_CTX_set_mode(d.ssl.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    } catch (const boost::system::system_error &e) {
        return fail("cannot set up TLS: " + std::string(e.what()));
    }
    std::string why;
    std::string chain;
    if (!readTlsFile(certificateChainFile, &chain, &why))
        return fail("cannot read the TLS certificate " + why);
    // The whole chain, so that clients which know only the root can verify.
    boost::system::error_code tlsError;
    d.ssl.use_certificate_chain(net::buffer(chain), tlsError);
    if (tlsError)
        return fail("the TLS certificate " + certificateChainFile +
                    " is not a PEM certificate: " + tlsError.message());
    std::string key;
    const bool keyRead = readTlsFile(keyFile, &key, &why);
    if (keyRead)
        d.ssl.use_private_key(net::buffer(key), ssl::context::pem, tlsError);
    OPENSSL_cleanse(key.data(), key.size());
    if (!keyRead)
        return fail("cannot read the TLS key " + why);
    // OpenSSL checks the key against the certificate as it takes it.
    const auto code = static_cast<unsigned long>(tlsError.value());
    if ((tlsError && ERR_GET_LIB(code) == ERR_LIB_X509 &&
         ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH) ||
        (!tlsError && SSL_CTX_check_private_key(d.ssl.native_handle()) != 1))
        return fail("the TLS key " + keyFile + " does not belong to the certificate " + certificateChainFile);
    if (tlsError)
        return fail("the TLS key " + keyFile + " is not a PEM private key: " + tlsError.message());

    beast::error_code ec;
    const auto ip = net::ip::make_address(address, ec);
    if (ec)
        return fail("not an IP address: " + address);
    const tcp::endpoint endpoint(ip, port);
    d.acceptor.emplace(*d.ioc);
    d.acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        d.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d.acceptor->bind(endpoint, ec);
    if (!ec)
        d.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return fail("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    const std::uint16_t bound = d.acceptor->local_endpoint().port();

    d.acceptRetry.emplace(d.acceptor->get_executor());
    d.accept();
    for (std::size_t i = 0; i < d.periodic.size(); ++i) {
        d.timers.push_back(std::make_unique<net::steady_timer>(net::make_strand(*d.ioc)));
        d.tick(i);
    }
    for (int i = 0; i < std::max(1, d.limits.threads); ++i)
        d.threads.emplace_back([&d] { d.ioc->run(); });
    return bound;
}

void HttpServer::stop()
{
    Impl &d = *m_impl;
    if (d.stopped)
        return;
    d.stopped = true;
    {
        std::lock_guard lock(d.gate->mutex);
        d.gate->open = false;
    }
    d.ioc->stop();
    for (std::thread &t : d.threads)
        t.join();
    d.threads.clear();
    if (d.acceptor) {
        beast::error_code ignored;
        d.acceptor->close(ignored);
    }
    // No thread runs any more: sessions that wait for an answer let go of
    // themselves, and the rest go with their handlers.
    std::vector<std::shared_ptr<Session>> waiting;
    {
        std::lock_guard lock(d.mutex);
        for (auto &[p, weak] : d.sessions)
            if (auto s = weak.lock())
                waiting.push_back(std::move(s));
    }
    for (auto &s : waiting)
        s->dropPending();
    waiting.clear();
    d.timers.clear();
    d.acceptRetry.reset();
    d.acceptor.reset();
    d.ioc.reset();
}

HttpServer::Counts HttpServer::takeCounts()
{
    return {m_impl->refusedAtCap.exchange(0), m_impl->timedOut.exchange(0)};
}

std::size_t HttpServer::openConnections() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->open;
}

} // namespace ardevo
