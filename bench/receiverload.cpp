// ardevo-receiver-load: a loopback load generator for ardevo-receiver.
//
//   ardevo-receiver-load RECEIVER_PROGRAM [--seconds N] [--skip-bodies] [--load-only]
//                        [--postgres] [--receivers N] [--writers N] [--clients N]
//   ardevo-receiver-load RECEIVER_PROGRAM --flood [--per-address N] [--flood-seconds N]
//   ardevo-receiver-load RECEIVER_PROGRAM --memory-cap MB [--max-body BYTES] [--flood-seconds N]
//
// Starts the given receiver on 127.0.0.1 with a throw-away certificate and a
// fresh SQLite store on disk, then measures the time of a new TLS 1.3 and
// TLS 1.2 connection (connect and handshake, then request to answer);
// reports per second and latency (p50/p95/p99) with 1, 10 and 50 clients,
// kept-alive and with a new TLS connection per report; how long a real
// client waits while 50 silent and 50 slow connections are held open; and
// the receiver's memory, also while clients send 100 MB bodies
// (--load-only: the reports per second alone). --postgres: the store is a
// throw-away PostgreSQL server on loopback with its usual durable commits;
// --receivers N starts N receivers on it at once and spreads the clients
// over them; --writers N sets their database/writers; --clients N loads with
// that many clients instead of 1, 10 and 50.
//
// --flood: 199 addresses (127.0.0.2 to 127.0.0.200) each keep N connections
// (default 4) open against the connection table and open a new one as soon
// as one is closed, first without a byte, then finishing the TLS handshake
// and staying silent; meanwhile a real client from 127.0.0.201 posts a
// report every 0.5 s on a new connection, and the reports answered 200, and
// those answered within 1 s, are counted.
//
// --memory-cap MB: once the receiver is idle, its address space is capped
// (RLIMIT_AS, as prlimit --as does) at what it uses plus MB; then 512
// connections hold near-limit headers (16 addresses, 32 each, opening anew
// when closed), 16 clients send bodies of --max-body bytes (the receiver's
// maxBodyBytes, default 8192) over and over, and a real client posts a
// report every 0.1 s; the receiver must stay up.
//
// At the end the receiver's export is compared with what was acknowledged:
// every report answered 200 must be stored once.
#include "core/sectioncatalogue.h"
#include "core/usagewire.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kPath(ardevo::kReportPath);

std::string g_dir;
std::string g_user = "bench-app";
std::string g_password;
std::uint16_t g_port = 0;
pid_t g_receiver = 0;
std::string g_extraConfig; // appended to the receiver's configuration
std::vector<std::uint16_t> g_ports;
std::vector<pid_t> g_receivers;
std::string g_database = "[database]\ndriver=QSQLITE\npath=reports.sqlite\n";
std::string g_pgData, g_pgBin;
bool g_pgAsPostgres = false;

// Letters, digits and - _ . ~ pass through and every other byte becomes %XX, so the JSON's quotes
// and brackets cannot break the form fields. The loop variable is unsigned so that bytes above 127
// give a valid index into the hex digits. '[' is 0x5B: 5 and 11 pick '5' and 'B', giving %5B.
std::string percentEncode(const std::string &s)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string reportBody(const std::string &reportId)
{
    // The sections as the app counts them: whatever the catalogue lists.
    static const std::string json = [] {
        std::string j = "[";
        const QStringList codes = ardevo::SectionCatalogue::packaged().codes();
        for (qsizetype i = 0; i < codes.size(); ++i)
            j += std::string(i ? "," : "") + "{\"score\":" + std::to_string(i) + ",\"name\":\"" +
                 codes[i].toStdString() + "\"}";
        return j + "]";
    }();
    return "servername=localhost&username=" + percentEncode(g_user) + "&pwd=" + percentEncode(g_password) +
           "&db=usage&scoreData=" + percentEncode(json) + "&Ucode=b3nCHAA&reportId=" + reportId;
}

// Finds the line that starts with the field name and skips the name and its colon; atol then
// passes the blanks and stops at the unit, so "VmRSS:   20480 kB" gives 20480. The result is -1
// when the process is gone or the field is absent, which callers dividing by 1024 print as 0 MB.
long memoryKb(const char *field)
{
    std::ifstream status("/proc/" + std::to_string(g_receiver) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

bool run(const std::string &cmd)
{
    return std::system(cmd.c_str()) == 0;
}

// One client: its own io_context; every step has a deadline, so a receiver
// that never answers costs a time-out, not a hang.
class Client {
public:
    explicit Client(bool tls12 = false, std::uint16_t port = 0)
        : m_port(port ? port : g_port), m_tls(ssl::context::tls_client)
    {
        m_tls.load_verify_file(g_dir + "/cert.pem");
        m_tls.set_verify_mode(ssl::verify_peer);
        if (tls12)
            SSL_CTX_set_max_proto_version(m_tls.native_handle(), TLS1_2_VERSION);
    }

    bool connect(const std::string &source = {})
    {
        m_stream.emplace(m_ioc, m_tls);
        SSL_set_tlsext_host_name(m_stream->native_handle(), "localhost");
        m_stream->set_verify_callback(ssl::host_name_verification("localhost"));
        auto &sock = beast::get_lowest_layer(*m_stream);
        beast::error_code ec;
        if (!source.empty()) {
            sock.socket().open(tcp::v4(), ec);
            sock.socket().bind(tcp::endpoint(net::ip::make_address(source), 0), ec);
        }
        sock.expires_after(10s);
        sock.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), m_port),
                           [&](beast::error_code e) { ec = e; });
        if (!runOk(ec))
            return false;
        sock.expires_after(10s);
        m_stream->async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
        return runOk(ec);
    }

    // The status, or -1 when the exchange failed or timed out.
    int post(const std::string &body, bool keepAlive)
    {
        http::request<http::string_body> req(http::verb::post, kPath, 11);
        req.set(http::field::host, "localhost");
        req.set(http::field::content_type, "application/x-www-form-urlencoded");
        req.keep_alive(keepAlive);
        req.body() = body;
        // Sets Content-Length from the body, so it has to come after the body is assigned.
        req.prepare_payload();
        beast::error_code ec;
        auto &sock = beast::get_lowest_layer(*m_stream);
        sock.expires_after(10s);
        http::async_write(*m_stream, req, [&](beast::error_code e, std::size_t) { ec = e; });
        if (!runOk(ec))
            return -1;
        http::response<http::string_body> res;
        // Bytes left from an earlier exchange, perhaps on a connection since replaced, would
        // otherwise be parsed as the start of this response.
        m_buffer.clear();
        sock.expires_after(10s);
        http::async_read(*m_stream, m_buffer, res, [&](beast::error_code e, std::size_t) { ec = e; });
        if (!runOk(ec))
            return -1;
        return res.result_int();
    }

    // Closes the TCP socket directly, with no TLS closing exchange to wait for. A second call
    // finds the optional empty and does nothing, so callers need not track whether a connection is
    // open.
    void close()
    {
        if (!m_stream)
            return;
        beast::error_code ec;
        beast::get_lowest_layer(*m_stream).socket().close(ec);
        m_stream.reset();
    }

    // Valid only between connect() and close(); outside that the optional is empty.
    beast::ssl_stream<beast::tcp_stream> &stream() { return *m_stream; }
    // Runs the one operation just started to its end. The completion handler writes ec during
    // run(), which is why ec is taken by reference and tested only afterwards. run() leaves the
    // context stopped once it is out of work, so without restart() the next operation's handler
    // would not be called.
    bool runOk(beast::error_code &ec)
    {
        m_ioc.restart();
        m_ioc.run();
        return !ec;
    }

private:
    std::uint16_t m_port;
    // The stream refers to both the context and the TLS settings, so it is declared after them and
    // is therefore destroyed before them.
    net::io_context m_ioc;
    ssl::context m_tls;
    std::optional<beast::ssl_stream<beast::tcp_stream>> m_stream;
    beast::flat_buffer m_buffer;
};

// Shared by all the load() runs, so an id is not reused from one run to the next; the atomic
// increment gives each thread its own number.
std::atomic<long> g_serial{0};
std::mutex g_ackMutex;
// Ids answered with 200, gathered from the load runs and the reports sent beside the held
// connections; storedRows() looks each one up in the export.
std::set<std::string> g_acknowledged;

struct Result {
    double perSecond = 0;
    double p50 = 0, p95 = 0, p99 = 0;
    long ok = 0, failed = 0;
};

// Sorts the caller's vector in place and takes the element at p times the size, rounded down: of
// 10 values, p 0.5 takes index 5, the sixth smallest, and p 0.95 takes index 9. The cap keeps p =
// 1 inside the vector, and an empty vector gives 0.
double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

Result load(int clients, bool keepAlive, std::chrono::milliseconds duration, bool tls12 = false)
{
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> ok{0}, failed{0};
    const auto end = Clock::now() + duration;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Each client from its own loopback address, as the app's
            // installations are: the per-address cap is not what is measured.
            const std::string source = "127.0.2." + std::to_string(c + 1);
            Client client(tls12, g_ports.empty() ? 0 : g_ports[std::size_t(c) % g_ports.size()]);
            bool connected = false;
            std::vector<std::string> mine;
            while (Clock::now() < end) {
                const std::string id =
                    "bench-" + std::to_string(::getpid()) + "-" + std::to_string(++g_serial);
                const auto t0 = Clock::now();
                if (!connected)
                    connected = client.connect(source);
                const int status = connected ? client.post(reportBody(id), keepAlive) : -1;
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (status == 200) {
                    ++ok;
                    mine.push_back(id);
                    latencies[std::size_t(c)].push_back(ms);
                } else {
                    ++failed;
                }
                if (!keepAlive || status != 200) {
                    client.close();
                    connected = false;
                }
            }
            client.close();
            std::lock_guard lock(g_ackMutex);
            g_acknowledged.insert(mine.begin(), mine.end());
        });
    }
    for (auto &t : threads)
        t.join();
    std::vector<double> all;
    for (auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    Result r;
    r.ok = ok;
    r.failed = failed;
    r.perSecond = double(ok) / std::chrono::duration<double>(duration).count();
    r.p50 = percentile(all, 0.50);
    r.p95 = percentile(all, 0.95);
    r.p99 = percentile(all, 0.99);
    return r;
}

// Holds 50 connections that never send a byte and 50 that send their request
// one byte every 2 s, each from its own loopback address, and times a real
// client's reports (a new connection each) meanwhile.
void hostileConnections()
{
    // The holding threads look at this every 50 ms, so they end soon after it is set.
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::atomic<int> held{0};
    for (int i = 0; i < 100; ++i) {
        const bool slow = i >= 50;
        const std::string source = "127.0.1." + std::to_string(i + 1);
        threads.emplace_back([&, slow, source] {
            net::io_context ioc;
            // The silent ones open plain TCP and never begin the TLS handshake, whereas the slow
            // ones complete it and then dribble out their request.
            if (!slow) {
                tcp::socket s(ioc);
                beast::error_code ec;
                s.open(tcp::v4(), ec);
                s.bind(tcp::endpoint(net::ip::make_address(source), 0), ec);
                s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), g_port), ec);
                if (!ec)
                    ++held;
                while (!stop)
                    std::this_thread::sleep_for(50ms);
                return;
            }
            Client c;
            if (!c.connect(source))
                return;
            // Counts connections that came up; one the receiver closes later is not taken off
            // again.
            ++held;
            const std::string head = std::string("POST ") + kPath +
                                     " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                     "application/x-www-form-urlencoded\r\nContent-Length: 500\r\n\r\n";
            for (std::size_t k = 0; k < head.size() && !stop; ++k) {
                beast::error_code ec;
                net::write(c.stream(), net::buffer(&head[k], 1), ec);
                if (ec)
                    return;
                // 40 waits of 50 ms make the 2 s between bytes, cut short when stop is set. The
                // head is over 100 bytes long, so sending all of it would take more than 200 s.
                for (int w = 0; w < 40 && !stop; ++w)
                    std::this_thread::sleep_for(50ms);
            }
        });
    }
    std::this_thread::sleep_for(1s); // let them all connect
    std::vector<double> waits;
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        Client c;
        const auto t0 = Clock::now();
        // The different prefix keeps these ids apart from those load() makes, which may end in the
        // same numbers.
        const std::string id = "bench-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        const int status = c.connect() ? c.post(reportBody(id), false) : -1;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (status == 200) {
            waits.push_back(ms);
            std::lock_guard lock(g_ackMutex);
            g_acknowledged.insert(id);
        } else {
            ++refused;
        }
        c.close();
        std::this_thread::sleep_for(200ms);
    }
    // Must come before the joins: the silent threads have no other way out of their loop.
    stop = true;
    for (auto &t : threads)
        t.join();
    std::printf("real client beside 50 silent + 50 slow connections (%d held): %zu/10 delivered, p50 %.1f "
                "ms, max %.1f ms%s\n",
                held.load(), waits.size(), percentile(waits, 0.5),
                waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()),
                refused ? " (the rest timed out after 10 s)" : "");
}

// 500 TLS connections at once, each holding 4 KB of an unfinished header,
// from 250 loopback addresses.
void manyOpenConnections()
{
    // Holding the clients here keeps their connections open until the memory has been read. They
    // are held by pointer because a Client contains an io_context, which cannot be moved.
    std::vector<std::unique_ptr<Client>> held;
    const std::string partial =
        std::string("POST ") + kPath + " HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(4096, 'p');
    for (int i = 0; i < 500; ++i) {
        auto c = std::make_unique<Client>();
        if (!c->connect("127.0.3." + std::to_string(i / 2 + 1)))
            continue;
        beast::error_code ec;
        net::write(c->stream(), net::buffer(partial), ec);
        if (!ec)
            held.push_back(std::move(c));
    }
    // Gives the receiver time to take in the last headers before its memory is read.
    std::this_thread::sleep_for(300ms);
    std::printf("500 connections with 4 KB of header each: %zu held, receiver RSS %ld MB\n", held.size(),
                memoryKb("VmRSS") / 1024);
    for (auto &c : held)
        c->close();
}

// Eight clients at once each declare and send a 100 MB body.
void hugeBodies()
{
    std::vector<std::thread> threads;
    std::atomic<int> answered413{0};
    std::atomic<long> peak{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            // Only this thread writes peak, so reading it and storing the larger value in two
            // steps loses nothing.
            peak = std::max(peak.load(), memoryKb("VmRSS"));
            std::this_thread::sleep_for(20ms);
        }
    });
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            Client c;
            if (!c.connect())
                return;
            // 104,857,600 bytes, which is exactly 1,600 of the 65,536-byte chunks below, so a
            // complete send matches the declared length.
            const std::size_t size = 100u << 20;
            const std::string head = std::string("POST ") + kPath +
                                     " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                     "application/x-www-form-urlencoded\r\nContent-Length: " +
                                     std::to_string(size) + "\r\n\r\n";
            beast::error_code ec;
            net::write(c.stream(), net::buffer(head), ec);
            const std::string chunk(1 << 16, 'x');
            // Stops at the first write error, since the receiver may answer and close before the
            // whole body has come. The answer is read in either case, with its own error code, so
            // a failed write does not hide a 413.
            for (std::size_t sent = 0; !ec && sent < size; sent += chunk.size())
                net::write(c.stream(), net::buffer(chunk), ec);
            http::response<http::string_body> res;
            beast::flat_buffer buf;
            beast::error_code rec;
            beast::get_lowest_layer(c.stream()).expires_after(30s);
            http::async_read(c.stream(), buf, res, [&](beast::error_code e, std::size_t) { rec = e; });
            c.runOk(rec);
            if (!rec && res.result_int() == 413)
                ++answered413;
            c.close();
        });
    }
    for (auto &t : threads)
        t.join();
    // Leaves the sampler time for some further readings after the last client before it is told to
    // stop.
    std::this_thread::sleep_for(200ms);
    done = true;
    sampler.join();
    std::printf("8 x 100 MB bodies at once: %d answered 413, receiver RSS peak while they came %ld MB\n",
                answered413.load(), peak.load() / 1024);
}

void acknowledge(const std::string &id)
{
    std::lock_guard lock(g_ackMutex);
    g_acknowledged.insert(id);
}

// One new connection after another, one client: where a stall on a new
// connection shows.
void newConnectionTimes(bool tls12)
{
    std::vector<double> handshakes, answers;
    int failed = 0;
    for (int i = 0; i < 300; ++i) {
        Client c(tls12);
        const std::string id = "bench-new-" + std::to_string(::getpid()) + "-" + std::to_string(++g_serial);
        const auto t0 = Clock::now();
        if (!c.connect("127.0.2.1")) {
            ++failed;
            continue;
        }
        const auto t1 = Clock::now();
        const int status = c.post(reportBody(id), false);
        const auto t2 = Clock::now();
        c.close();
        if (status != 200) {
            ++failed;
            continue;
        }
        acknowledge(id);
        handshakes.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        answers.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::printf("new TLS %s connection: connect + handshake p50 %.2f ms p95 %.2f ms; request to answer p50 %.2f "
                "ms p95 %.2f ms (%d failed)\n",
                tls12 ? "1.2" : "1.3", percentile(handshakes, 0.5), percentile(handshakes, 0.95),
                percentile(answers, 0.5), percentile(answers, 0.95), failed);
}

// Connections that a flood keeps against the table: each connects from its
// address, maybe finishes the handshake and sends a few bytes, then holds
// on until the receiver closes it, and connects again at once.
class FloodSlot : public std::enable_shared_from_this<FloodSlot> {
public:
    struct Shared {
        net::io_context ioc;
        ssl::context tls{ssl::context::tls_client};
        std::atomic<bool> stop{false};
        std::atomic<long> connects{0}, handshakes{0}, closed{0};
    };
    FloodSlot(Shared &shared, std::string source, bool handshake, std::string payload)
        : m_shared(shared), m_source(std::move(source)), m_handshake(handshake), m_payload(std::move(payload)),
          m_retry(shared.ioc)
    {}

    void cycle()
    {
        if (m_shared.stop)
            return;
        m_stream.emplace(m_shared.ioc, m_shared.tls);
        tcp::socket &sock = m_stream->next_layer();
        beast::error_code ec;
        sock.open(tcp::v4(), ec);
        if (!ec)
            sock.bind(tcp::endpoint(net::ip::make_address(m_source), 0), ec);
        if (ec)
            return later();
        sock.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), g_port),
                           [self = shared_from_this()](beast::error_code ec) {
                               if (ec)
                                   return self->later();
                               ++self->m_shared.connects;
                               if (!self->m_handshake)
                                   return self->hold();
                               self->m_stream->async_handshake(ssl::stream_base::client,
                                                               [self](beast::error_code ec) {
                                                                   if (ec) {
                                                                       if (std::getenv("FLOOD_DEBUG"))
                                                                           std::fprintf(stderr, "handshake: %s\n", ec.message().c_str());
                                                                       return self->cycle();
                                                                   }
                                                                   ++self->m_shared.handshakes;
                                                                   self->send();
                                                               });
                           });
    }

private:
    void send()
    {
        if (m_payload.empty())
            return hold();
        net::async_write(*m_stream, net::buffer(m_payload), [self = shared_from_this()](beast::error_code ec,
                                                                                          std::size_t) {
            if (ec)
                return self->cycle();
            self->hold();
        });
    }
    // Reads (and drops) whatever comes until the receiver closes.
    void hold()
    {
        m_stream->next_layer().async_read_some(net::buffer(m_byte),
                                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                                   if (!ec && !self->m_shared.stop)
                                                       return self->hold();
                                                   ++self->m_shared.closed;
                                                   self->cycle();
                                               });
    }
    void later()
    {
        m_retry.expires_after(2ms);
        m_retry.async_wait([self = shared_from_this()](beast::error_code) { self->cycle(); });
    }

    Shared &m_shared;
    std::string m_source;
    bool m_handshake;
    std::string m_payload;
    net::steady_timer m_retry;
    std::optional<ssl::stream<tcp::socket>> m_stream;
    char m_byte[256];
};

class Flood {
public:
    // addresses x perAddress slots from 127.0.<block>.<first>...
    Flood(const std::string &prefix, int first, int addresses, int perAddress, bool handshake, std::string payload)
    {
        m_shared.tls.set_verify_mode(ssl::verify_none);
        for (int a = 0; a < addresses; ++a)
            for (int k = 0; k < perAddress; ++k)
                m_slots.push_back(std::make_shared<FloodSlot>(m_shared, prefix + std::to_string(first + a),
                                                              handshake, payload));
        for (auto &s : m_slots)
            s->cycle();
        for (int i = 0; i < 4; ++i)
            m_threads.emplace_back([this] { m_shared.ioc.run(); });
    }
    ~Flood()
    {
        m_shared.stop = true;
        m_shared.ioc.stop();
        for (auto &t : m_threads)
            t.join();
        m_slots.clear();
    }
    const FloodSlot::Shared &counts() const { return m_shared; }

private:
    FloodSlot::Shared m_shared;
    std::vector<std::shared_ptr<FloodSlot>> m_slots;
    std::vector<std::thread> m_threads;
};

struct RealClient {
    int sent = 0, ok = 0, inTime = 0, busy = 0;
    double worst = 0;
    std::vector<double> ms;
};

// A report every period on a new connection from source, for the duration.
RealClient realClient(const std::string &source, std::chrono::milliseconds period, std::chrono::seconds duration)
{
    RealClient r;
    const auto start = Clock::now();
    for (auto next = start; next < start + duration; next += period) {
        std::this_thread::sleep_until(next);
        Client c;
        const std::string id = "bench-real-" + std::to_string(::getpid()) + "-" + std::to_string(++g_serial);
        const auto t0 = Clock::now();
        const int status = c.connect(source) ? c.post(reportBody(id), false) : -1;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        c.close();
        ++r.sent;
        if (status == 503)
            ++r.busy;
        if (status != 200)
            continue;
        acknowledge(id);
        ++r.ok;
        r.inTime += ms < 1000 ? 1 : 0;
        r.worst = std::max(r.worst, ms);
        r.ms.push_back(ms);
    }
    return r;
}

void flood(int perAddress, int seconds)
{
    for (bool handshake : {false, true}) {
        Flood f("127.0.0.", 2, 199, perAddress, handshake, {});
        std::this_thread::sleep_for(2s); // the table fills
        RealClient r = realClient("127.0.0.201", 500ms, std::chrono::seconds(seconds));
        const auto &c = f.counts();
        std::printf("flood of 199 addresses x %d connections %s: real client %d/%d delivered, %d within 1 s, "
                    "p50 %.1f ms, worst %.1f ms (flood: %ld connects, %ld handshakes, %ld closed by the receiver)\n",
                    perAddress, handshake ? "finishing the handshake, then silent" : "never sending a byte", r.ok,
                    r.sent, r.inTime, percentile(r.ms, 0.5), r.worst, c.connects.load(), c.handshakes.load(),
                    c.closed.load());
        std::fflush(stdout);
    }
}

bool receiverAlive(int *status)
{
    return ::waitpid(g_receiver, status, WNOHANG) == 0;
}

void memoryCap(long capMb, std::size_t maxBody, int seconds)
{
    std::this_thread::sleep_for(500ms);
    const long idleKb = memoryKb("VmSize");
    const rlimit cap{rlim_t(idleKb + capMb * 1024) * 1024, rlim_t(idleKb + capMb * 1024) * 1024};
    if (::prlimit(g_receiver, RLIMIT_AS, &cap, nullptr) != 0) {
        std::perror("prlimit");
        return;
    }
    std::printf("address space capped at idle %ld MB + %ld MB; maxBodyBytes %zu\n", idleKb / 1024, capMb, maxBody);
    std::fflush(stdout);
    const std::string header = std::string("POST ") + kPath +
                               " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nX-Pad: " +
                               std::string(7800, 'p');
    std::atomic<bool> stop{false};
    std::atomic<long> bodies{0}, bodyAnswers[6] = {};
    std::vector<std::thread> senders;
    {
        Flood holders("127.0.6.", 1, 16, 32, true, header);
        for (int i = 0; i < 16; ++i)
            senders.emplace_back([&, i] {
                const std::string chunk(1 << 16, 'x');
                while (!stop) {
                    Client c;
                    if (!c.connect("127.0.7." + std::to_string(i + 1)))
                        continue;
                    const std::string head = std::string("POST ") + kPath +
                                             " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                                             std::to_string(maxBody) + "\r\n\r\n";
                    beast::error_code ec;
                    net::write(c.stream(), net::buffer(head), ec);
                    for (std::size_t sent = 0; !ec && !stop && sent < maxBody; sent += chunk.size())
                        net::write(c.stream(), net::buffer(chunk.data(), std::min(chunk.size(), maxBody - sent)), ec);
                    http::response<http::string_body> res;
                    beast::flat_buffer buf;
                    beast::error_code rec;
                    beast::get_lowest_layer(c.stream()).expires_after(10s);
                    http::async_read(c.stream(), buf, res, [&](beast::error_code e, std::size_t) { rec = e; });
                    c.runOk(rec);
                    ++bodies;
                    const int s = rec ? 0 : res.result_int();
                    ++bodyAnswers[s == 400 ? 1 : s == 413 ? 2 : s == 503 ? 3 : s == 0 ? 0 : 4];
                    c.close();
                }
            });
        std::atomic<long> peakKb{0};
        std::thread sampler([&] {
            while (!stop) {
                peakKb = std::max(peakKb.load(), memoryKb("VmSize"));
                std::this_thread::sleep_for(20ms);
            }
        });
        RealClient r = realClient("127.0.8.1", 100ms, std::chrono::seconds(seconds));
        stop = true;
        for (auto &t : senders)
            t.join();
        sampler.join();
        int status = 0;
        const bool alive = receiverAlive(&status);
        std::printf("real client: %d/%d answered 200, %d answered 503; body senders: %ld bodies (%ld answered 400, "
                    "%ld 413, %ld 503, %ld other, %ld no answer); header holders: %ld connects; peak address space "
                    "idle + %ld MB\n",
                    r.ok, r.sent, r.busy, bodies.load(), bodyAnswers[1].load(), bodyAnswers[2].load(),
                    bodyAnswers[3].load(), bodyAnswers[4].load(), bodyAnswers[0].load(),
                    holders.counts().connects.load(), (peakKb - idleKb) / 1024);
        if (alive)
            std::printf("receiver: up\n");
        else if (WIFSIGNALED(status))
            std::printf("receiver: DIED of signal %d\n", WTERMSIG(status));
        else
            std::printf("receiver: EXITED with status %d\n", WEXITSTATUS(status));
        std::fflush(stdout);
    }
}

std::uint16_t freePort()
{
    net::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

std::string asPostgres(const std::string &cmd)
{
    return g_pgAsPostgres ? "runuser -u postgres -- " + cmd : cmd;
}

// A throw-away server with its defaults: commits wait for the disk.
bool startPostgres()
{
    for (const char *bin : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin"})
        if (::access((std::string(bin) + "/initdb").c_str(), X_OK) == 0)
            g_pgBin = bin;
    if (g_pgBin.empty())
        return false;
    g_pgAsPostgres = ::geteuid() == 0;
    g_pgData = g_dir + "/pg";
    if (g_pgAsPostgres && !run("chown -R postgres " + g_dir))
        return false;
    if (!run(asPostgres(g_pgBin + "/initdb -D " + g_pgData + " -U bench --auth=trust -E UTF8 >/dev/null")))
        return false;
    const std::uint16_t port = freePort();
    if (!run(asPostgres(g_pgBin + "/pg_ctl -D " + g_pgData + " -o \"-k " + g_dir + " -h 127.0.0.1 -p " +
                        std::to_string(port) + " -c max_connections=200\" -w -l " + g_dir + "/pg.log start >/dev/null")))
        return false;
    g_database = "[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=" + std::to_string(port) +
                 "\nname=postgres\nusername=bench\n";
    return true;
}

void stopPostgres()
{
    if (!g_pgData.empty())
        run(asPostgres(g_pgBin + "/pg_ctl -D " + g_pgData + " -m fast -w stop >/dev/null"));
}

bool makeFolder()
{
    char tmpl[] = "/tmp/ardevo-load-XXXXXX";
    if (!::mkdtemp(tmpl))
        return false;
    g_dir = tmpl;
    ::chmod(g_dir.c_str(), 0755);
    if (!run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
             "/CN=localhost "
             "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
             g_dir + "/key.pem -out " + g_dir + "/cert.pem 2>/dev/null"))
        return false;
    std::random_device rd;
    for (int i = 0; i < 16; ++i)
        g_password += "abcdefghijkmnpqrstuvwxyz23456789"[rd() % 32];
    return true;
}

// count receivers on one configuration, all at once, as a fleet starts.
bool startReceiver(const std::string &program, int count = 1)
{
    {
        std::ofstream ini(g_dir + "/receiver.ini");
        ini << "[tls]\ncertificate=cert.pem\nkey=key.pem\n[listen]\naddress=127.0.0.1\nport=0\n[account]"
               "\nusername="
            << g_user << "\npassword=" << g_password << "\n" << g_database << g_extraConfig;
    }
    ::chmod((g_dir + "/receiver.ini").c_str(), 0600);
    std::vector<FILE *> outputs;
    for (int i = 0; i < count; ++i) {
        int out[2];
        if (::pipe(out) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl(program.c_str(), program.c_str(), "--config", (g_dir + "/receiver.ini").c_str(), nullptr);
            _exit(127);
        }
        ::close(out[1]);
        g_receivers.push_back(pid);
        outputs.push_back(::fdopen(out[0], "r"));
    }
    for (FILE *f : outputs) {
        char line[512];
        std::uint16_t port = 0;
        while (!port && std::fgets(line, sizeof line, f)) {
            const char *colon = std::strrchr(line, ':');
            if (std::strstr(line, "listening on") && colon)
                port = std::uint16_t(std::atoi(colon + 1));
        }
        if (!port)
            return false;
        g_ports.push_back(port);
    }
    g_receiver = g_receivers.front();
    g_port = g_ports.front();
    return true;
}

// Has the receiver program export its store and looks up every acknowledged id. Returns how many
// are missing, or -1 when the export fails; main() treats both as failure.
long storedRows(const std::string &program)
{
    const std::string csv = g_dir + "/out.csv";
    if (!run(program + " --config " + g_dir + "/receiver.ini --export-csv " + csv))
        return -1;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::set<std::string> ids;
    long rows = 0;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string field;
        // Each pass overwrites field, so after four it holds the fourth column, which is taken as
        // the report id.
        for (int i = 0; i < 4 && std::getline(ss, field, ','); ++i) {}
        ++rows;
        // The set folds repeated ids together, so more rows than distinct ids in the printed line
        // means that some id was stored more than once. That shows only in the output; the return
        // value counts missing ids.
        ids.insert(field);
    }
    long missing = 0;
    for (const auto &id : g_acknowledged)
        missing += ids.count(id) ? 0 : 1;
    std::printf("stored rows %ld, distinct ids %zu, acknowledged %zu, acknowledged but missing %ld\n", rows,
                ids.size(), g_acknowledged.size(), missing);
    return missing;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s RECEIVER_PROGRAM [--seconds N] [--skip-bodies]\n"
                     "       %s RECEIVER_PROGRAM --flood [--per-address N] [--flood-seconds N]\n"
                     "       %s RECEIVER_PROGRAM --memory-cap MB [--max-body BYTES] [--flood-seconds N]\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    int seconds = 3;
    bool bodies = true;
    bool loadOnly = false;
    bool floodMode = false;
    int perAddress = 4;
    int floodSeconds = 30;
    long memoryCapMb = 0;
    std::size_t maxBody = 8192;
    bool postgres = false;
    int receivers = 1, writers = 0;
    std::vector<int> clientCounts = {1, 10, 50};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--seconds" && more)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--skip-bodies")
            bodies = false;
        else if (a == "--load-only")
            loadOnly = true;
        else if (a == "--flood")
            floodMode = true;
        else if (a == "--per-address" && more)
            perAddress = std::max(1, std::atoi(argv[++i]));
        else if (a == "--flood-seconds" && more)
            floodSeconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--memory-cap" && more)
            memoryCapMb = std::max(1, std::atoi(argv[++i]));
        else if (a == "--max-body" && more)
            maxBody = std::size_t(std::max(1L, std::atol(argv[++i])));
        else if (a == "--postgres")
            postgres = true;
        else if (a == "--receivers" && more)
            receivers = std::max(1, std::atoi(argv[++i]));
        else if (a == "--writers" && more)
            writers = std::max(1, std::atoi(argv[++i]));
        else if (a == "--clients" && more)
            clientCounts = {std::max(1, std::atoi(argv[++i]))};
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Thousands of sockets for the flood, on the client's side and on the
    // receiver's (which inherits this).
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (maxBody != 8192)
        g_extraConfig += "[limits]\nmaxBodyBytes=" + std::to_string(maxBody) + "\n";
    if (!makeFolder() || (postgres && !startPostgres())) {
        std::fprintf(stderr, "cannot set up %s\n", postgres ? "PostgreSQL" : "the folder");
        return 1;
    }
    if (writers)
        g_database += "writers=" + std::to_string(writers) + "\n";
    if (!startReceiver(program, receivers)) {
        std::fprintf(stderr, "the receiver did not start\n");
        for (pid_t pid : g_receivers)
            ::kill(pid, SIGKILL);
        stopPostgres();
        return 1;
    }
    std::printf("%d receiver(s), first pid %d on port %u, store %s, %d s per run\n", receivers, int(g_receiver),
                unsigned(g_port), postgres ? "PostgreSQL on loopback" : (g_dir + "/reports.sqlite").c_str(), seconds);
    std::printf("RSS at start %ld MB\n\n", memoryKb("VmRSS") / 1024);
    bool died = false;
    if (floodMode) {
        flood(perAddress, floodSeconds);
    } else if (memoryCapMb > 0) {
        memoryCap(memoryCapMb, maxBody, floodSeconds);
        int status = 0;
        died = !receiverAlive(&status);
    } else {
        if (!loadOnly) {
            newConnectionTimes(false);
            newConnectionTimes(true);
        }
        std::printf("\n%-20s %7s %10s %9s %9s %9s %8s\n", "connection", "clients", "reports/s", "p50 ms",
                    "p95 ms", "p99 ms", "failed");
        struct Run {
            const char *name;
            bool keepAlive, tls12;
        };
        for (const Run run : {Run{"kept-alive", true, false}, Run{"new TLS 1.3 each", false, false},
                              Run{"new TLS 1.2 each", false, true}}) {
            for (int clients : clientCounts) {
                const Result r = load(clients, run.keepAlive, std::chrono::seconds(seconds), run.tls12);
                std::printf("%-20s %7d %10.0f %9.2f %9.2f %9.2f %8ld\n", run.name, clients, r.perSecond, r.p50,
                            r.p95, r.p99, r.failed);
                std::fflush(stdout);
            }
        }
        std::printf("\nRSS after the load %ld MB (peak %ld MB)\n", memoryKb("VmRSS") / 1024,
                    memoryKb("VmHWM") / 1024);
        if (!loadOnly) {
            hostileConnections();
            manyOpenConnections();
            if (bodies)
                hugeBodies();
            std::printf("RSS now %ld MB (peak over the whole run %ld MB)\n", memoryKb("VmRSS") / 1024,
                        memoryKb("VmHWM") / 1024);
        }
    }
    for (pid_t pid : g_receivers) {
        if (died && pid == g_receiver)
            continue;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    const long missing = storedRows(program);
    stopPostgres();
    run("rm -rf " + g_dir);
    return missing == 0 && !died ? 0 : 1;
}
