#pragma once
// An HTTPS server meant to face the open internet: every stage of a
// connection has its own deadline, the number of connections is capped (in
// all and per address), bodies are limited while they are read, everything
// buffered for peers comes out of one memory budget, and a request whose
// framing is ambiguous is refused. When the table of connections fills,
// those that have not started a request make room for newcomers, and the
// waits before a request shrink. Behind a TCP balancer the client's address
// comes from the PROXY protocol, from the configured balancers only.
// Handlers see whole, checked requests and answer when they are ready, from
// any thread.
#include "memorybudget.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ardevo {

struct HttpLimits {
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds headerTimeout{10000}; // from the first byte of a request to its blank line
    std::chrono::milliseconds bodyTimeout{10000};   // the whole body, however slowly it comes
    std::chrono::milliseconds idleTimeout{30000};   // between requests on a kept-alive connection
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerAddress = 32;
    std::size_t maxHeaderBytes = 8192;
    std::size_t maxBodyBytes = 8192;
    int threads = 4;
    // Addresses and networks of the balancers in front ("10.0.0.0/8"); a
    // connection from one of them must open with a PROXY header (v1 or v2),
    // and no other peer may send one.
    std::vector<std::string> balancers;
    // Request headers and bodies being read and answers being written,
    // together; past it a request is answered 503.
    std::size_t memoryBudget = std::size_t(32) << 20;
};

struct HttpRequest {
    std::string method;
    std::string target; // as sent, query included
    std::string path;   // target without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress; // the client's, through a balancer as its PROXY header gives it

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // User and password of an "Authorization: Basic" header, when there is a
    // well-formed one: strict base64, no control characters.
    std::optional<std::pair<std::string, std::string>> basicCredentials() const;
};

// A body sent in pieces (a long export): asked for one piece at a time,
// once the one before has gone out, so it never waits in memory whole.
// give(true, piece) hands a piece, give(true, "") ends the body, and
// give(false, ...) ends the connection without ending the body, so the
// client sees it incomplete. give may be called from any thread.
using BodyPiece = std::function<void(bool ok, std::string piece)>;
using BodySource = std::function<void(BodyPiece give)>;

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    BodySource stream; // when set, the body comes from it (chunked) instead

    static HttpResponse text(int status, std::string body);
    // 401 asking for HTTP Basic credentials for the named realm.
    static HttpResponse basicChallenge(std::string_view realm);
};

// Answers one request; may be called from any thread, exactly once.
using HttpReply = std::function<void(HttpResponse)>;
using HttpHandler = std::function<void(const HttpRequest &, HttpReply)>;

class HttpServer {
public:
    explicit HttpServer(HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Routes are matched on the exact path; set them before listen(). A known
    // path with another method is answered 405, an unknown one 404, in both
    // cases before any body is read.
    void route(std::string method, std::string path, HttpHandler handler);

    // Runs fn on a server thread every period while listening.
    void every(std::chrono::milliseconds period, std::function<void()> fn);

    // Loads the certificate chain and key (PEM) and listens. Returns the
    // port (the chosen one for port 0), or 0 with *error set.
    std::uint16_t listen(const std::string &address, std::uint16_t port,
                         const std::string &certificateChainFile, const std::string &keyFile,
                         std::string *error);

    // Stops accepting and closes every connection; answers that handlers
    // give after this are dropped. Idempotent; the destructor calls it.
    void stop();

    std::size_t openConnections() const;
    // Everything buffered for peers is taken from here; a handler that
    // buffers much of its own (an export) takes from it too.
    MemoryBudget &memory();

    struct Counts {
        std::uint64_t refusedAtCap = 0;  // connections closed on arrival: too many open
        std::uint64_t timedOut = 0;      // closed for a stalled handshake, header or body
        std::uint64_t madeRoom = 0;      // closed before their request to make room for a newcomer
        std::uint64_t badProxy = 0;      // from a balancer without a valid PROXY header
        std::uint64_t overBudget = 0;    // requests answered 503, the memory budget being spent
        std::uint64_t allocFailures = 0; // connections lost to a failed allocation
    };
    // Since the last call.
    Counts takeCounts();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace ardevo
