#include "httpserver.h"

#include "proxyprotocol.h"

#include <QByteArray>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <latch>
#include <list>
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

// ASCII case is ignored, as header names, the login scheme and "chunked" require; strings of
// different lengths never match.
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
// What a TLS connection holds whatever it carries: Asio's two record
// buffers and OpenSSL's pair of BIO buffers, 17 KiB each. Taken from the
// memory budget once the peer has sent its first bytes; connections may
// hold three quarters of the budget, the rest is for what requests carry.
constexpr std::size_t kTlsBytes = 68 * 1024;
// How far into each queue of the table a newcomer looks for the place to
// take: far enough to find the heaviest address among the oldest.
constexpr int kRoomScan = 128;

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
    // Only the one canonical encoding: no missing padding, no stray bits,
    // nothing a proxy in front might read otherwise.
    const QByteArray text = QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size()));
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != text)
        return std::nullopt;
    const QByteArray &pair = decoded.decoded;
    if (std::any_of(pair.begin(), pair.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; }))
        return std::nullopt;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return std::make_pair(pair.left(colon).toStdString(), pair.mid(colon + 1).toStdString());
}

HttpResponse HttpResponse::text(int status, std::string body)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// The realm goes into a quoted string as it stands, so it must contain no quotes or backslashes.
HttpResponse HttpResponse::basicChallenge(std::string_view realm)
{
    HttpResponse r = text(401, "login required\n");
    r.headers.emplace_back("WWW-Authenticate",
                           "Basic realm=\"" + std::string(realm) + "\", charset=\"UTF-8\"");
    return r;
}

// Internal to this file: names such as Route are taken elsewhere in the
// namespace.
namespace {

// Answers handed back after stop() must not reach an executor that is being
// torn down; they pass through this gate.
struct Gate {
    // Held by a reply while it posts, so once stop() has taken it and closed the gate, no post is
    // under way and none can follow.
    std::mutex mutex;
    bool open = true;
};

struct Route {
    std::string method;
    std::string path;
    HttpHandler handler;
};

class Session;

// A request body that takes its bytes from the memory budget as it grows: a
// declared length is taken whole before the first byte is read, a chunked
// body step by step.
struct BudgetBody {
    struct value_type {
        std::string data;
        MemoryBudget::Hold hold;
        std::size_t limit = 0;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : m_body(body)
        {}

        void init(const boost::optional<std::uint64_t> &length, beast::error_code &ec)
        {
            ec = {};
            if (!length)
                return;
            if (!m_body.hold.resize(std::size_t(*length)) || !reserve(std::size_t(*length)))
                ec = make_error_code(boost::system::errc::not_enough_memory);
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence &buffers, beast::error_code &ec)
        {
            ec = {};
            const std::size_t extra = beast::buffer_bytes(buffers);
            std::string &data = m_body.data;
            const std::size_t needed = data.size() + extra;
            if (needed > data.capacity()) {
                const std::size_t grown = std::max(needed, std::min(2 * data.capacity(), m_body.limit));
                if (!m_body.hold.resize(std::max(grown, m_body.hold.bytes())) || !reserve(grown)) {
                    ec = make_error_code(boost::system::errc::not_enough_memory);
                    return 0;
                }
            }
            for (const auto b : beast::buffers_range_ref(buffers))
                data.append(static_cast<const char *>(b.data()), b.size());
            return extra;
        }

        void finish(beast::error_code &ec) { ec = {}; }

    private:
        // The machine may have less than the budget: a failure here is
        // answered like a spent budget, never thrown through the parser.
        bool reserve(std::size_t bytes)
        {
            try {
                m_body.data.reserve(bytes);
                return true;
            } catch (const std::bad_alloc &) {
                return false;
            }
        }

        value_type &m_body;
    };
};

// The queues of the connection table: who makes room first when it is full.
enum Queue : int {
    kNotQueued = -1, // a request in the handlers' hands or its answer on its way: never closed early
    kBeforeRequest,  // PROXY header, handshake, waiting for a request, kept-alive and idle, closing
    kInRequest,      // a request's header or body coming in
    kQueues
};

} // namespace

struct HttpServer::Impl {
    explicit Impl(HttpLimits l)
        : limits(l), ssl(ssl::context::tls_server), memory(l.memoryBudget),
          balancers(AddressList::parse(l.balancers).value_or(AddressList()))
    {
        ioc.emplace(std::max(1, l.threads));
    }

    HttpLimits limits;
    ssl::context ssl;
    MemoryBudget memory;
    AddressList balancers;
    std::vector<Route> routes;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> periodic;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    // The table: the mutex guards it, the counts per address and each
    // session's place in the queues.
    mutable std::mutex mutex;
    std::atomic<std::size_t> open{0};
    std::unordered_map<std::string, std::size_t> perAddress;
    std::unordered_map<Session *, std::weak_ptr<Session>> sessions;
    std::list<Session *> queues[kQueues];

    std::optional<net::io_context> ioc;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptRetry;
    std::vector<std::unique_ptr<net::steady_timer>> timers;
    std::vector<std::thread> threads;
    bool stopped = false;
    std::atomic<std::uint64_t> refusedAtCap{0};
    std::atomic<std::uint64_t> timedOut{0};
    std::atomic<std::uint64_t> madeRoom{0};
    std::atomic<std::uint64_t> badProxy{0};
    std::atomic<std::uint64_t> overBudget{0};
    std::atomic<std::uint64_t> allocFailures{0};

    void accept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    void admit(tcp::socket socket);
    void tick(std::size_t index);

    // A wait before a request (a handshake, a first request, an idle
    // connection) is shortened once the table is more than half full, in
    // proportion to the room left, down to a tenth of it (not under half a
    // second): a flood of silent connections turns over faster, while a
    // client that does send is not hurried.
    std::chrono::milliseconds pressured(std::chrono::milliseconds base) const
    {
        const double fill = double(open.load()) / double(std::max<std::size_t>(1, limits.maxConnections));
        if (fill <= 0.5)
            return base;
        const auto floor = std::min(base, std::max(base / 10, std::chrono::milliseconds(500)));
        const auto scaled = std::chrono::milliseconds(std::int64_t(double(base.count()) * (1.0 - fill) * 2.0));
        return std::max(floor, scaled);
    }

    // All under the mutex.
    void enqueue(Session *s, int queue);
    void uncount(Session *s);
    std::weak_ptr<Session> makeRoom(bool holdingTls = false);
    // The memory of a new TLS connection, made room for when the budget is
    // spent; false when nobody can give it up.
    bool takeTlsMemory(Session *s, MemoryBudget::Hold &hold);

    void requeue(Session *s, int queue)
    {
        std::lock_guard lock(mutex);
        enqueue(s, queue);
    }
    // Counts a balancer's connection at its client's address, once the
    // PROXY header has named it; false past the cap.
    bool claimAddress(Session *s, const std::string &address);
    void release(Session *s);
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl &server, tcp::socket &&socket, std::string address, bool viaBalancer)
        : m_address(std::move(address)), m_viaBalancer(viaBalancer), m_server(server),
          m_executor(socket.get_executor()), m_tcp(std::move(socket)),
          m_buffer(server.limits.maxHeaderBytes + 16 * 1024), m_tlsHold(server.memory),
          m_bufferHold(server.memory), m_requestHold(server.memory), m_answerHold(server.memory)
    {}
    ~Session() { m_server.release(this); }

    void start()
    {
        net::dispatch(m_executor, [self = shared_from_this()] { self->readFirstBytes(); });
    }

    // Touches m_pending from outside the strand, so it may be called only once the server threads
    // have been joined.
    void dropPending() { m_pending.reset(); }

    // Closes the connection to make room; one that has meanwhile handed a
    // request to the handlers first gets its answer.
    void evict()
    {
        net::dispatch(m_executor, [self = shared_from_this()] {
            if (self->m_busy)
                self->m_closeAfterAnswer = true;
            else
                self->closeNow();
        });
    }

    // The table's own, under its mutex.
    std::string m_address; // the client's
    bool m_viaBalancer;
    bool m_counted = false; // in perAddress under m_address
    bool m_evicted = false; // its place in the table already given up
    bool m_hasTls = false;  // holds the memory of a TLS connection
    int m_queue = kNotQueued;
    std::list<Session *>::iterator m_queuePos;

private:
    beast::tcp_stream &lowest() { return m_tls ? beast::get_lowest_layer(*m_tls) : m_tcp; }
    const HttpLimits &limits() const { return m_server.limits; }

    // A connection costs little until its peer sends something: the TLS
    // stream, and its memory, come with the first bytes. From a balancer
    // they are its PROXY header.
    void readFirstBytes(bool first = true)
    {
        if (first)
            expireIn(m_server.pressured(limits().handshakeTimeout));
        m_scratch.resize(512);
        m_tcp.async_read_some(net::buffer(m_scratch), [self = shared_from_this()](beast::error_code ec,
                                                                                  std::size_t n) {
            if (ec)
                return self->closeNow(self->stalled(ec));
            self->m_proxyBytes.append(self->m_scratch.data(), n);
            if (!self->m_viaBalancer || self->m_proxyRead)
                return self->startTls();
            const ProxyHeader h = ProxyHeader::parse(self->m_proxyBytes);
            if (h.status == ProxyHeader::Status::Incomplete && self->m_proxyBytes.size() < ProxyHeader::kMaxLength)
                return self->readFirstBytes(false);
            if (h.status != ProxyHeader::Status::Done) {
                ++self->m_server.badProxy;
                return self->closeNow();
            }
            if (!self->m_server.claimAddress(self.get(), h.source.value_or(self->m_address))) {
                ++self->m_server.refusedAtCap;
                return self->closeNow();
            }
            // What came after the header is the start of the TLS handshake.
            self->m_proxyBytes.erase(0, h.length);
            self->m_proxyRead = true;
            if (self->m_proxyBytes.empty())
                return self->readFirstBytes(false);
            self->startTls();
        });
    }

    void startTls()
    {
        std::vector<char>().swap(m_scratch);
        if (!m_server.takeTlsMemory(this, m_tlsHold)) {
            ++m_server.overBudget;
            return closeNow();
        }
        m_tls.emplace(std::move(m_tcp), m_server.ssl);
        handshake();
    }

    void handshake()
    {
        // The deadline set before the first bytes goes on.
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_proxyBytes = {};
            if (ec)
                return self->closeNow(self->stalled(ec));
            self->readRequest(true);
        };
        m_tls->async_handshake(ssl::stream_base::server, net::buffer(m_proxyBytes), std::move(done));
    }

    void readRequest(bool first)
    {
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(std::min<std::size_t>(limits().maxHeaderBytes, UINT32_MAX)));
        m_parser->body_limit(limits().maxBodyBytes);
        m_parser->get().body().hold = MemoryBudget::Hold(m_server.memory);
        m_parser->get().body().limit = limits().maxBodyBytes;
        m_first = first;
        m_started = false;
        m_headerDone = false;
        m_busy = false;
        // A kept-alive connection waiting for its next request holds no buffer.
        if (m_buffer.size() == 0) {
            m_buffer.shrink_to_fit();
            m_bufferHold.force(m_buffer.capacity());
        }
        m_server.requeue(this, kBeforeRequest);
        expireIn(m_server.pressured(first ? limits().headerTimeout : limits().idleTimeout));
        pump();
    }

    // Parses what has come (a pipelined request may already be here), then
    // reads more until the request is whole.
    void pump()
    {
        while (m_buffer.size() > 0) {
            if (!m_started) {
                // The first byte of a request: its header has its own time from here.
                m_started = true;
                m_server.requeue(this, kInRequest);
                expireIn(limits().headerTimeout);
            }
            beast::error_code ec;
            const std::size_t used = m_parser->put(m_buffer.data(), ec);
            m_buffer.consume(used);
            if (ec == http::error::need_more)
                break;
            if (ec)
                return onParseError(ec);
            if (m_parser->is_header_done() && !m_headerDone) {
                m_headerDone = true;
                if (!onHeader())
                    return;
            }
            if (m_parser->is_done())
                return dispatch();
            if (used == 0)
                break;
        }
        readSome();
    }

    void readSome()
    {
        const std::size_t size = m_buffer.size();
        const std::size_t room = m_buffer.capacity() - size;
        const std::size_t want = std::min(room >= 1024 ? room : std::max<std::size_t>(4096, size),
                                          m_buffer.max_size() - size);
        if (want == 0)
            return refuse(431, "request header too large\n");
        // Taken before prepare() allocates it (flat_buffer grows to twice
        // its size or to what is asked, whichever is more).
        if (want > room &&
            !m_bufferHold.resize(std::min(m_buffer.max_size(), std::max(2 * size, size + want))))
            return refuseOverBudget();
        m_tls->async_read_some(m_buffer.prepare(want), [self = shared_from_this()](beast::error_code ec,
                                                                                     std::size_t n) {
            self->m_buffer.commit(n);
            self->m_bufferHold.force(self->m_buffer.capacity());
            if (!ec)
                return self->pump();
            // A kept-alive connection that goes quiet has done nothing wrong.
            const bool quiet = !self->m_started && !self->m_first;
            if (ec == net::error::eof || ec == ssl::error::stream_truncated)
                return self->closeNow(false);
            self->closeNow(!quiet && self->stalled(ec));
        });
    }

    void onParseError(beast::error_code ec)
    {
        if (ec == boost::system::errc::not_enough_memory)
            return refuseOverBudget();
        if (ec == http::error::body_limit)
            return refuse(413, "request body over the limit\n");
        if (ec == http::error::header_limit)
            return refuse(431, "request header too large\n");
        refuse(400, "malformed request\n");
    }

    void refuseOverBudget()
    {
        ++m_server.overBudget;
        refuse(503, "busy, send again later\n", {{"Retry-After", "1"}});
    }

    // False when the request was refused here.
    bool onHeader()
    {
        const auto &h = m_parser->get();
        m_version = h.version();

        // One way to tell where the body ends, or the request is refused:
        // two framings let a proxy in front and this server disagree. The
        // same for whose login it is.
        int lengths = 0;
        int encodings = 0;
        int authorizations = 0;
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
            } else if (f.name() == http::field::authorization) {
                ++authorizations;
            }
        }
        if (lengths > 1 || encodings > 1 || (lengths && encodings)) {
            refuse(400, "ambiguous request framing\n");
            return false;
        }
        if (authorizations > 1) {
            refuse(400, "more than one Authorization header\n");
            return false;
        }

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
                refuse(405, "method not allowed\n", {{"Allow", allow}});
            } else {
                refuse(404, "not found\n");
            }
            return false;
        }
        m_route = match;
        if (m_parser->is_done())
            return true;
        // Takes a declared length from the budget now, before any body byte.
        beast::error_code ec;
        m_parser->put(net::const_buffer(), ec);
        if (ec && ec != http::error::need_more) {
            onParseError(ec);
            return false;
        }

        expireIn(limits().bodyTimeout);
        if (m_buffer.size() == 0 && iequals(h[http::field::expect], "100-continue")) {
            auto cont =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, m_version);
            lowest().expires_after(limits().writeTimeout);
            http::async_write(*m_tls, *cont,
                              [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                                  if (ec)
                                      return self->closeNow();
                                  self->expireIn(self->limits().bodyTimeout);
                                  self->readSome();
                              });
            return false;
        }
        return true;
    }

    void dispatch()
    {
        m_busy = true;
        m_server.requeue(this, kNotQueued);
        lowest().expires_never();
        auto message = m_parser->release();
        m_parser.reset();
        m_keepAlive = message.keep_alive();
        HttpRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.path = request.target.substr(0, request.target.find('?'));
        for (const auto &f : message)
            request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        request.body = std::move(message.body().data);
        m_requestHold = std::move(message.body().hold);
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
                net::post(self->m_executor, [self, response = std::move(response)]() mutable {
                    self->m_pending.reset();
                    self->write(std::move(response), self->m_keepAlive && !self->m_closeAfterAnswer);
                });
        };
        try {
            m_route->handler(request, std::move(reply));
        } catch (const std::bad_alloc &) {
            // Out of memory all the same: this request is lost, not the receiver.
            ++m_server.allocFailures;
            m_pending.reset();
            closeNow();
        }
    }

    void refuse(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        m_busy = true;
        m_server.requeue(this, kNotQueued);
        HttpResponse r = HttpResponse::text(status, std::move(body));
        r.headers = std::move(headers);
        // The rest of the request is never read, so the connection cannot
        // carry another one.
        write(std::move(r), false);
    }

    void write(HttpResponse response, bool keepAlive)
    {
        if (response.stream)
            return writeStreamed(std::move(response), keepAlive);
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(response.status), m_version == 10 ? 10 : 11);
        res->set(http::field::content_type, response.contentType);
        for (const auto &[k, v] : response.headers)
            res->insert(k, v);
        res->body() = std::move(response.body);
        res->keep_alive(keepAlive);
        res->prepare_payload();
        // The answer is made already: counted, so that others wait for it.
        m_answerHold.force(res->body().size());
        lowest().expires_after(limits().writeTimeout);
        http::async_write(*m_tls, *res,
                          [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
                              self->m_answerHold.release();
                              self->m_requestHold.release();
                              if (ec)
                                  return self->closeNow();
                              if (keepAlive)
                                  return self->readRequest(false);
                              self->shutdown();
                          });
    }

    void writeStreamed(HttpResponse response, bool keepAlive)
    {
        auto res = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(response.status),
                                                                       m_version == 10 ? 10 : 11);
        res->set(http::field::content_type, response.contentType);
        for (const auto &[k, v] : response.headers)
            res->insert(k, v);
        // HTTP/1.0 has no chunks: the end of the body is the end of the connection.
        keepAlive = keepAlive && m_version != 10;
        res->keep_alive(keepAlive);
        if (m_version != 10)
            res->chunked(true);
        auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        lowest().expires_after(limits().writeTimeout);
        http::async_write_header(*m_tls, *serializer,
                                 [self = shared_from_this(), res, serializer, source = std::move(response.stream),
                                  keepAlive](beast::error_code ec, std::size_t) {
                                     self->m_requestHold.release();
                                     if (ec)
                                         return self->closeNow();
                                     self->nextPiece(source, keepAlive);
                                 });
    }

    void nextPiece(BodySource source, bool keepAlive)
    {
        // The session lives while its next piece is made; the source always
        // answers, if only to say it failed.
        source([self = shared_from_this(), gate = m_server.gate, source, keepAlive](bool ok, std::string piece) {
            std::lock_guard lock(gate->mutex);
            if (!gate->open)
                return;
            net::post(self->m_executor, [self, ok, piece = std::move(piece), source, keepAlive]() mutable {
                self->sendPiece(ok, std::move(piece), std::move(source), keepAlive);
            });
        });
    }

    void sendPiece(bool ok, std::string piece, BodySource source, bool keepAlive)
    {
        if (!ok)
            return closeNow();
        lowest().expires_after(limits().writeTimeout);
        const bool chunked = m_version != 10;
        if (piece.empty()) {
            auto finish = [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->closeNow();
                if (keepAlive)
                    return self->readRequest(false);
                self->shutdown();
            };
            if (!chunked)
                return finish({}, 0);
            return net::async_write(*m_tls, http::make_chunk_last(), std::move(finish));
        }
        auto data = std::make_shared<std::string>(std::move(piece));
        // One piece at a time in the budget, however long the body.
        m_answerHold.force(data->size());
        auto next = [self = shared_from_this(), data, source, keepAlive](beast::error_code ec, std::size_t) {
            self->m_answerHold.release();
            if (ec)
                return self->closeNow();
            self->nextPiece(source, keepAlive);
        };
        if (chunked)
            net::async_write(*m_tls, http::make_chunk(net::buffer(*data)), std::move(next));
        else
            net::async_write(*m_tls, net::buffer(*data), std::move(next));
    }

    // Says goodbye in TLS, then reads and drops what the peer still sends for
    // a bounded time, so the answer is not lost to a reset.
    void shutdown()
    {
        m_server.requeue(this, kBeforeRequest);
        m_parser.reset();
        lowest().expires_after(kShutdownTime);
        m_tls->async_shutdown([self = shared_from_this()](beast::error_code) {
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
        // Reads beneath TLS, since the bytes are thrown away and need no decrypting. The loop ends
        // on an error, the peer's close, the deadline or too many bytes.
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
        // stalled() compares against this. Writes and the shutdown set the stream's timer
        // directly, so their time-outs are not counted as stalls.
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
        // Errors are ignored, as the peer may already be gone. The session itself goes when the
        // calling callback lets go of it.
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().socket().close(ignored);
    }

    HttpServer::Impl &m_server;
    net::any_io_executor m_executor;
    beast::tcp_stream m_tcp; // until the TLS stream takes it over
    std::optional<beast::ssl_stream<beast::tcp_stream>> m_tls;
    beast::flat_buffer m_buffer;
    MemoryBudget::Hold m_tlsHold;     // what the TLS stream holds
    MemoryBudget::Hold m_bufferHold;  // what m_buffer has allocated
    MemoryBudget::Hold m_requestHold; // the body of the request being answered
    MemoryBudget::Hold m_answerHold;  // the answer being written
    std::optional<http::request_parser<BudgetBody>> m_parser;
    bool m_proxyRead = false;
    std::string m_proxyBytes; // the first bytes: a PROXY header, then the start of the handshake
    const Route *m_route = nullptr;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_first = true;     // the connection's first request
    bool m_started = false;  // a byte of the current request has come
    bool m_headerDone = false;
    bool m_busy = false;     // the request is with the handlers, or its answer on its way
    bool m_closeAfterAnswer = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::shared_ptr<Session> m_pending; // alive while a handler holds the answer
    std::vector<char> m_scratch;
    std::size_t m_drained = 0;
};

} // namespace

void HttpServer::Impl::enqueue(Session *s, int queue)
{
    if (s->m_evicted || s->m_queue == queue)
        return;
    if (s->m_queue != kNotQueued)
        queues[s->m_queue].erase(s->m_queuePos);
    s->m_queue = queue;
    if (queue != kNotQueued)
        s->m_queuePos = queues[queue].insert(queues[queue].end(), s);
}

void HttpServer::Impl::uncount(Session *s)
{
    if (!s->m_counted)
        return;
    s->m_counted = false;
    auto it = perAddress.find(s->m_address);
    if (it != perAddress.end() && --it->second == 0)
        perAddress.erase(it);
}

// The address that holds the most connections gives one up: among the
// oldest of each queue, the one of the heaviest address, and of those the
// one that has not begun a request (or is between two) before the one
// still sending it, the oldest first. A client from an address of its own
// thus keeps its place against a flood from many.
std::weak_ptr<Session> HttpServer::Impl::makeRoom(bool holdingTls)
{
    Session *best = nullptr;
    std::size_t heaviest = 0;
    for (std::list<Session *> &queue : queues) {
        int scanned = 0;
        for (Session *s : queue) {
            if (holdingTls && !s->m_hasTls)
                continue;
            if (++scanned > kRoomScan)
                break;
            const auto it = s->m_counted ? perAddress.find(s->m_address) : perAddress.end();
            const std::size_t weight = it == perAddress.end() ? 1 : it->second;
            if (!best || weight > heaviest) {
                best = s;
                heaviest = weight;
            }
        }
    }
    if (!best)
        return {};
    enqueue(best, kNotQueued);
    uncount(best);
    best->m_evicted = true;
    --open;
    ++madeRoom;
    return sessions[best];
}

bool HttpServer::Impl::takeTlsMemory(Session *s, MemoryBudget::Hold &hold)
{
    std::weak_ptr<Session> victim;
    {
        std::lock_guard lock(mutex);
        if (!hold.resize(kTlsBytes, memory.limit() / 4 * 3)) {
            victim = makeRoom(true);
            if (victim.expired())
                return false;
            // Given back as soon as the one closed goes.
            hold.force(kTlsBytes);
        }
        s->m_hasTls = true;
    }
    if (auto v = victim.lock())
        v->evict();
    return true;
}

bool HttpServer::Impl::claimAddress(Session *s, const std::string &address)
{
    std::lock_guard lock(mutex);
    if (s->m_evicted)
        return false;
    std::size_t &mine = perAddress[address];
    if (mine >= limits.maxConnectionsPerAddress) {
        if (mine == 0)
            perAddress.erase(address);
        return false;
    }
    ++mine;
    s->m_address = address;
    s->m_counted = true;
    return true;
}

void HttpServer::Impl::release(Session *s)
{
    std::lock_guard lock(mutex);
    if (!s->m_evicted) {
        enqueue(s, kNotQueued);
        uncount(s);
        --open;
    }
    sessions.erase(s);
}

void HttpServer::Impl::accept()
{
    // Each connection gets a strand of its own, so its callbacks never overlap although several
    // threads run the context. Only one accept is outstanding at a time, so onAccept() does not
    // overlap itself either.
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
    try {
        admit(std::move(socket));
    } catch (const std::bad_alloc &) {
        ++allocFailures;
    }
    accept();
}

void HttpServer::Impl::admit(tcp::socket socket)
{
    beast::error_code aec;
    const auto remote = socket.remote_endpoint(aec);
    const std::string address = aec ? std::string() : canonicalAddress(remote.address().to_string());
    // Answers are small and come at once; waiting for the peer's delayed
    // acknowledgement of the session tickets would cost each one 40 ms.
    socket.set_option(tcp::no_delay(true), aec);
    const bool viaBalancer = !address.empty() && balancers.contains(address);

    std::shared_ptr<Session> session;
    std::weak_ptr<Session> victim;
    {
        std::lock_guard lock(mutex);
        // A balancer's connections count at their clients' addresses, once
        // their PROXY headers say which.
        const auto mine = perAddress.find(address);
        const bool addressFull =
            !viaBalancer && mine != perAddress.end() && mine->second >= limits.maxConnectionsPerAddress;
        if (!address.empty() && !addressFull) {
            if (open >= limits.maxConnections)
                victim = makeRoom();
            if (open < limits.maxConnections) {
                session = std::make_shared<Session>(*this, std::move(socket), address, viaBalancer);
                ++open;
                if (!viaBalancer) {
                    ++perAddress[address];
                    session->m_counted = true;
                }
                sessions.emplace(session.get(), session);
                enqueue(session.get(), kBeforeRequest);
            }
        }
    }
    if (auto v = victim.lock())
        v->evict();
    if (session) {
        session->start();
        return;
    }
    // Refused at once: a full table must not queue anybody behind it.
    ++refusedAtCap;
    beast::error_code ignored;
    socket.set_option(net::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

void HttpServer::Impl::tick(std::size_t index)
{
    // The period starts once the previous run has returned, so a job never overlaps itself: a
    // 60-second period and a 5-second job give a run about every 65 seconds. Jobs with different
    // indexes may run at the same time.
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
    // Takes effect in listen(), which starts a timer for each entry present at that point.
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
    std::string badBalancer;
    if (!AddressList::parse(d.limits.balancers, &badBalancer))
        return fail("not an address or network of a balancer: " + badBalancer);
    try {
        d.ssl.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                          ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                          ssl::context::single_dh_use);
        // TLS 1.2 only with forward secrecy and AEAD; TLS 1.3 has nothing else.
        SSL_CTX_set_cipher_list(d.ssl.native_handle(),
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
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
    if (!ec) {
        // A TLS client (and a balancer's PROXY header) speaks first: the
        // kernel hands over a connection only once its first bytes are
        // there, or its handshake time is over. A flood of connections that
        // never send a byte then fills neither the table nor the kernel's
        // accept queue, where a real client's connection waits its turn.
        const int secs = int(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(d.limits.handshakeTimeout).count()));
        ::setsockopt(d.acceptor->native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &secs, sizeof secs);
    }
    if (ec)
        return fail("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    const std::uint16_t bound = d.acceptor->local_endpoint().port();

    d.acceptRetry.emplace(d.acceptor->get_executor());
    d.accept();
    for (std::size_t i = 0; i < d.periodic.size(); ++i) {
        d.timers.push_back(std::make_unique<net::steady_timer>(net::make_strand(*d.ioc)));
        d.tick(i);
    }
    const int threads = std::max(1, d.limits.threads);
    std::latch ready(threads);
    for (int i = 0; i < threads; ++i)
        d.threads.emplace_back([&d, &ready] {
            // glibc gives a thread its malloc arena (64 MB of address space)
            // on its first allocation. Taken now, while the receiver starts:
            // under an address-space limit (prlimit --as) an arena that cannot
            // be made later leaves the thread an mmap for every allocation,
            // and the receiver out of memory within moments of a flood.
            void *volatile first = ::malloc(64);
            ::free(first);
            ready.count_down();
            // A handler whose allocation fails loses its connection; the
            // thread goes on serving the others.
            for (;;) {
                try {
                    d.ioc->run();
                    return;
                } catch (const std::bad_alloc &) {
                    ++d.allocFailures;
                }
            }
        });
    ready.wait();
    return bound;
}

// The order matters: close the gate, stop and join the threads, release the sessions, then destroy
// what depends on the context and last the context. It joins the server threads, so it must not be
// called from one of them, and a handler that blocks delays it.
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
    // Callbacks already running are allowed to finish; queued ones stay unrun until the context is
    // destroyed.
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
    // Done after the lock is released: this can drop the last reference, and ~Session takes the
    // same mutex in release().
    waiting.clear();
    // Timers and acceptor refer to the context, so they must go before it.
    d.timers.clear();
    d.acceptRetry.reset();
    d.acceptor.reset();
    d.ioc.reset();
}

HttpServer::Counts HttpServer::takeCounts()
{
    Impl &d = *m_impl;
    return {d.refusedAtCap.exchange(0), d.timedOut.exchange(0),  d.madeRoom.exchange(0),
            d.badProxy.exchange(0),     d.overBudget.exchange(0), d.allocFailures.exchange(0)};
}

std::size_t HttpServer::openConnections() const
{
    return m_impl->open.load();
}

MemoryBudget &HttpServer::memory()
{
    return m_impl->memory;
}

} // namespace ardevo
