#pragma once
// One HTTP GET through libcurl, with the limits and rules that a download of files from outside
// needs:
// - connecting (name, connection, proxy and TLS set-up) and waiting for the response head have
//   limits of their own, and so has the silence between two pieces of the body; the body as a
//   whole has none, so a slow but steady download always completes, unless it keeps coming slower
//   than the floor of `Limits::low_speed_bytes` (libcurl's low-speed limit): a body that trickles
//   a byte now and then never falls silent, yet would never end;
// - the caller may stop a transfer at any time (`GetRequest::stopped`);
// - redirects are followed here, not by libcurl, at most `Limits::redirects` times, only to http
//   and https addresses that `refuse` lets through, and never with the credentials: libcurl would
//   keep a custom `Authorization` header on a redirect to the same host;
// - a response head above `Limits::head_bytes` is refused, and so is a body above
//   `Limits::body_bytes`: at once when its Content-Length says so, else once that much arrived;
// - the response arrives on a thread of its own, through a channel of 4 pieces of at most 64 KiB,
//   so a body that stops arriving can be given up; that thread ends before `get` returns;
// - server certificates are checked against the system's roots, or against `SSL_CERT_FILE` and
//   `SSL_CERT_DIR` when they are set; proxies come from the environment as libcurl reads it
//   (`http_proxy`, `https_proxy`, `all_proxy`, `no_proxy`); libcurl's verbose output is never on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/failure.h"

namespace http {

struct Header {
    std::string name;
    std::string value;
};

struct Limits {
    std::chrono::seconds connect{30};
    std::chrono::seconds head{60};     // from sending the request to the end of the response head
    std::chrono::seconds silence{60};  // between two pieces of the body
    // A body that brings fewer than `low_speed_bytes` a second on average over a stretch of
    // `low_speed_time`, measured stretch by stretch from its start, is given up; 0: no floor.
    std::uint64_t low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{60};
    unsigned redirects = 10;
    std::size_t head_bytes = 65536;  // status line and headers of one response
    std::uint64_t body_bytes = UINT64_MAX;
};

struct GetRequest {
    std::string url;
    std::string user_agent;
    std::vector<Header> headers;      // sent to every address on the way
    std::vector<Header> credentials;  // sent to `url` alone, never after a redirect
    Limits limits;
    // Asked of every address before it is fetched, `url` and each redirect target: a reason
    // refuses the address, as a final failure.
    std::function<std::optional<std::string>(std::string_view url)> refuse;
    // Where the body of a successful response goes, piece by piece, in place of `Response::body`,
    // so that a large one is never held; a reason ends the transfer as a final failure.
    std::function<std::optional<std::string>(std::string_view piece)> body_sink;
    // Asked about every tenth of a second while the transfer waits: true ends it, as the final
    // failure "stopped".
    std::function<bool()> stopped;
};

struct Response {
    long status = 0;
    std::optional<std::string> retry_after;  // the first `Retry-After` value of the head
    std::string body;  // read for a status of 200 to 299 only, when there is no `body_sink`
};

// The last response on the way, whatever its status (error statuses are responses too), or why
// there is none. Final failures of the request itself: a header value with a control character
// (tab aside), an address refused, a redirect without a usable target, more redirects than the
// limit, "response head over {} bytes", "over the limit of {body_bytes}", and the reason of the
// body's sink, and "stopped". Transient failures of the body: its read failing, "no data for
// {silence}s", and "slower than {low_speed_bytes}/s for {low_speed_time}s from {host}".
std::expected<Response, Failure> get(const GetRequest& request);

}  // namespace http
