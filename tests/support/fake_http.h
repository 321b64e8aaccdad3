#pragma once
// The fake HTTP(S) server of the tests (fake_http.py beside this file): started by a test on
// 127.0.0.1 with a script of responses per request target, stopped when the test ends (and by
// itself when the test process dies), with the log of every request it received.
//
//     FakeHttpServer server({{"/index.json", {{.status = 503}, {.body = "{}"}}}});
//     http_download(server.url("/index.json"));
//     EXPECT_EQ(server.requests().size(), 2u);

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/os/process.h"

namespace kiv::testing {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// One answer of the script; given in turn for a target, the last one again and again.
struct FakeResponse {
    std::optional<int> status;  // 200, or 302 for a redirect
    HeaderPairs headers;
    std::string body;
    std::optional<std::filesystem::path>
        body_file;                           // the body's bytes, in place of `body`, sent piece by piece
    double delay = 0;                        // seconds before the head is sent
    std::optional<std::size_t> stall_after;  // body bytes sent before the server goes silent
    // The body sent slowly: in pieces of `trickle_bytes`, each after `trickle` seconds.
    double trickle = 0;
    std::size_t trickle_bytes = 1;
    // The Location of a redirect; "{origin}" stands for the server's own scheme, host and port.
    std::optional<std::string> redirect;
    std::size_t head_padding = 0;  // filler headers that make the head this many bytes longer
    bool expand_origin = false;    // "{origin}" in `body` stands for the server's origin too
    bool close_delimited = false;  // no Content-Length: the body ends where the connection closes
};

// By request target: the path with its query, or the path alone for any query.
using FakeRoutes = std::map<std::string, std::vector<FakeResponse>>;

struct LoggedRequest {
    std::string method;
    std::string target;
    HeaderPairs headers;

    // The first value of the header, its name in any letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// A certificate and its key, as PEM files.
struct CertifiedKey {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Made once for the test run with the openssl command: a certificate authority to trust through
// SSL_CERT_FILE, a server certificate it signed for 127.0.0.1 and localhost, and one it signed
// for another name only.
struct TestCertificates {
    std::filesystem::path authority;
    CertifiedKey server;
    CertifiedKey other_name;
};
const TestCertificates& test_certificates();

class FakeHttpServer {
  public:
    // Over https with the given certificate when one is given.
    explicit FakeHttpServer(const FakeRoutes& routes, const std::optional<CertifiedKey>& tls = std::nullopt);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // http://127.0.0.1:PORT (or https://...), without a trailing "/".
    const std::string& origin() const { return origin_; }
    std::string url(std::string_view target) const { return origin_ + std::string(target); }

    // Every request received so far, in order.
    std::vector<LoggedRequest> requests() const;

  private:
    std::filesystem::path folder_;
    os::Child child_;
    std::string origin_;
};

}  // namespace kiv::testing
