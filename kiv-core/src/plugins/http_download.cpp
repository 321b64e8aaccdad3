/*
 * Feeds the bytes of an address into a Body, which gathers them in a string or writes them to a
 * scratch file while hashing them. download_into picks the disk or the network and holds the retry
 * loop, while attempt makes one request and sorts its outcome into done, worth another try, or
 * final. Both routes call restart before the first take, so bytes left by a broken attempt never
 * mix with those of the next. The public functions build the body, run download_into and move the
 * content out only when it succeeded.
 */
#include "kiv-core/src/plugins/http_download.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include <fmt/format.h>

#include "kiv-core/src/packages/http_timeout.h"
#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/download_stop.h"
#include "kiv-core/src/plugins/github_api.h"
#include "kiv-core/src/target/environment.h"
#include "lib/base/size_text.h"
#include "lib/digest/sha256.h"
#include "lib/http/get.h"
#include "lib/http/retry_after.h"
#include "lib/http/url.h"
#include "lib/os/fd.h"

namespace kiv {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int attempts = 3;
constexpr seconds longest_server_wait{120};

// What one attempt came to: the body, or why not and, for a busy server, the wait it asks for.
struct AttemptFailure {
    http::Failure failure;
    // Kept as text because wait_before_attempt reads it against the clock's current time; set only
    // for a busy status.
    std::optional<std::string> retry_after;
};

// Where the bytes of a download go, started afresh for every attempt; a reason stops it.
class Body {
  public:
    virtual ~Body() = default;
    virtual std::optional<std::string> restart() = 0;
    virtual std::optional<std::string> take(std::string_view piece) = 0;
};

class DocumentBody : public Body {
  public:
    std::optional<std::string> restart() override {
        bytes.clear();
        return std::nullopt;
    }
    std::optional<std::string> take(std::string_view piece) override {
        bytes.append(piece);
        return std::nullopt;
    }

    std::string bytes;
};

class FileBody : public Body {
  public:
    explicit FileBody(os::ScratchFile file) : file(std::move(file)) {}

    std::optional<std::string> restart() override {
        // The hash must start over together with the file, or the bytes of a failed attempt would
        // count in the checksum. This also makes the first hash: digest is empty until restart has
        // run, and take relies on it being there.
        digest.emplace();
        if (auto cleared = file.clear(); !cleared) return kept_failure(cleared.error());
        return std::nullopt;
    }
    std::optional<std::string> take(std::string_view piece) override {
        digest->update(piece);
        if (auto kept = file.append(piece); !kept) return kept_failure(kept.error());
        return std::nullopt;
    }

    static std::string kept_failure(const os::IoError& error) {
        return "can't keep the download in a scratch file: " + error.message;
    }

    os::ScratchFile file;
    std::optional<digest::Sha256> digest;
};

std::string over_limit(std::uint64_t max_bytes) { return "over the limit of " + base::size_text(max_bytes); }

// A path, or a `file://` address, read piece by piece; at most `max_bytes` of it.
base::Result<void> read_local(std::string_view address, std::uint64_t max_bytes, Body& body) {
    std::string_view path = address;
    if (path.starts_with("file://")) path.remove_prefix(7);
    const auto failure = [&](std::string_view why) {
        return base::fail(fmt::format("can't read {}: {}", path, why));
    };
    if (auto started = body.restart()) return failure(*started);
    // The copy into a string supplies the terminating null that open needs and a string_view
    // doesn't promise.
    os::Fd file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return failure(os::error_text(errno));
    std::string piece(65536, '\0');
    for (std::uint64_t total = 0;;) {
        auto got = os::read_some(file.get(), std::as_writable_bytes(std::span(piece)));
        if (!got) return failure(got.error().message);
        // Zero bytes mean the end of the file, so an empty file succeeds with an empty body.
        if (*got == 0) return {};
        // total never exceeds max_bytes, so the subtraction can't wrap, as a sum could. With a
        // limit of 100000, a first piece of 65536 leaves 34464; a second piece of 40000 is refused
        // before the body sees it, while one of exactly 34464 is accepted.
        if (*got > max_bytes - total) return failure(over_limit(max_bytes));
        total += *got;
        if (auto refused = body.take(std::string_view(piece.data(), *got))) return failure(*refused);
    }
}

std::optional<std::string> refused_address(std::string_view url) {
    if (is_accepted_registry_address(url)) return std::nullopt;
    return fmt::format(
        "{} isn't https, and plain http is accepted only on this machine (localhost, "
        "127.0.0.0/8, [::1])",
        http::masked_url(url));
}

http::GetRequest download_request(std::string_view address, seconds timeout) {
    http::GetRequest request;
    request.url = std::string(address);
    request.user_agent = "kiv";
    GithubHeaders github = github_headers(address, github_api_url(), github_web_url(),
                                          env_non_empty("GITHUB_TOKEN").value_or(""));
    request.headers = std::move(github.headers);
    request.credentials = std::move(github.credentials);
    // One span serves three limits, none of which bounds the whole transfer: a large file may take
    // far longer as long as its bytes keep coming fast enough.
    request.limits.head = timeout;
    request.limits.silence = timeout;
    request.limits.low_speed_bytes = slowest_download_bytes_per_second;
    request.limits.low_speed_time = timeout;
    request.refuse = refused_address;
    request.stopped = downloads_stopped;
    return request;
}

// 429 and 503 count as busy and are worth another try; 404 doesn't.
bool is_busy_status(long status) { return status == 429 || (status >= 500 && status <= 599); }

std::expected<void, AttemptFailure> attempt(const http::GetRequest& request, Body& body) {
    // A body that can't start is a final failure, since its cause lies on this machine and not
    // with the server.
    if (auto started = body.restart())
        return std::unexpected(AttemptFailure{{false, std::move(*started)}, std::nullopt});
    auto response = http::get(request);
    if (!response) return std::unexpected(AttemptFailure{std::move(response.error()), std::nullopt});
    const long status = response->status;
    // The request's sink has already passed the body on, so success has nothing to hand back.
    if (status >= 200 && status <= 299) return {};
    const std::string cause = fmt::format("HTTP {}", status);
    if (!is_busy_status(status)) return std::unexpected(AttemptFailure{{false, cause}, std::nullopt});
    return std::unexpected(AttemptFailure{{true, cause}, std::move(response->retry_after)});
}

// The server's wish when it gave one, else about 1 s after the first attempt and 4 s after the
// second, spread by the clock's nanoseconds so that many clients don't come back together.
milliseconds wait_before_attempt(const AttemptFailure& failed, int attempt_number,
                                 std::chrono::system_clock::time_point now) {
    // A wish that can't be parsed falls through to the program's own waits. One of 600 s is cut to
    // 120 s.
    if (failed.retry_after) {
        if (auto asked = http::retry_after_delay(*failed.retry_after, now))
            return std::min(*asked, longest_server_wait);
    }
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // The remainder is 0 to 999, half of it 0 to 499, so the base is 750 to 1249 ms. A remainder
    // of 500 gives 1000 ms after the first attempt and 4000 ms after the second. A time before the
    // epoch counts as 0, because its remainder would be negative.
    const milliseconds base(750 + (nanoseconds < 0 ? 0 : nanoseconds % 1000) / 2);
    return base * (attempt_number == 1 ? 1 : 4);
}

// The address goes into the text as it is, so the caller must have masked it.
std::string gave_up_text(std::string_view address, std::string_view cause) {
    return fmt::format(
        "can't download {}: {} (after {} tries). If the network is slow, raise the timeout with "
        "KIV_HTTP_TIMEOUT or `flags: http_timeout:` in kiv_project.yml (seconds, default {}); to run without "
        "downloading, install plugins ahead of time with `kiv deps` or point KIV_PLUGINS_DIR at installed "
        "ones",
        address, cause, attempts, default_http_timeout_secs);
}

}  // namespace

DownloadClock real_download_clock() {
    return DownloadClock{[](milliseconds wait) { wait_unless_downloads_stopped(wait); },
                         [] { return std::chrono::system_clock::now(); }};
}

bool is_web_address(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

namespace {

// The address's bytes into the body, from the network or the disk.
base::Result<void> download_into(std::string_view address, const DownloadClock& clock,
                                 std::uint64_t max_bytes, Body& body) {
    // A local read is tried once and doesn't use the clock.
    if (!is_web_address(address)) return read_local(address, max_bytes, body);
    const std::string shown = http::masked_url(address);
    // Past a billion seconds a limit is as good as none, and the count fits the clock's arithmetic.
    const auto timeout = seconds(std::min<std::uint64_t>(http_timeout_secs(), 1'000'000'000));
    http::GetRequest request = download_request(address, timeout);
    request.limits.body_bytes = max_bytes;
    // The sink holds the body by reference, which works because the request lives no longer than
    // this call. A reason returned by take goes back to the HTTP client to stop the transfer.
    request.body_sink = [&](std::string_view piece) { return body.take(piece); };
    for (int attempt_number = 1;; ++attempt_number) {
        auto attempted = attempt(request, body);
        if (attempted) return {};
        // This refers into attempted, so it is valid only within the current round of the loop.
        const http::Failure& failure = attempted.error().failure;
        if (!failure.transient) return base::fail(fmt::format("can't download {}: {}", shown, failure.cause));
        // Tested before the sleep, so the last failure is reported without another wait: try,
        // wait, try, wait, try, give up. It also means that wait_before_attempt sees only attempt
        // numbers 1 and 2.
        if (attempt_number == attempts) return base::fail(gave_up_text(shown, failure.cause));
        clock.sleep(wait_before_attempt(attempted.error(), attempt_number, clock.now()));
    }
}

}  // namespace

base::Result<std::string> http_download(std::string_view address) {
    return http_download(address, real_download_clock());
}

base::Result<std::string> http_download(std::string_view address, const DownloadClock& clock,
                                        std::uint64_t max_bytes) {
    DocumentBody body;
    if (auto downloaded = download_into(address, clock, max_bytes, body); !downloaded)
        return std::unexpected(downloaded.error());
    // The explicit move avoids copying the whole document: a member of a local object isn't moved
    // by a plain return.
    return std::move(body.bytes);
}

base::Result<DownloadedFile> http_download_file(std::string_view address) {
    return http_download_file(address, real_download_clock());
}

base::Result<DownloadedFile> http_download_file(std::string_view address, const DownloadClock& clock,
                                                std::uint64_t max_bytes) {
    // Made before the transfer starts, so a machine that can't hold the file fails without using
    // the network.
    auto scratch = os::ScratchFile::create();
    if (!scratch) return base::fail("can't make a scratch file for a download: " + scratch.error().message);
    FileBody body(std::move(*scratch));
    if (auto downloaded = download_into(address, clock, max_bytes, body); !downloaded)
        return std::unexpected(downloaded.error());
    // finish can rely on digest being set, since a successful download has gone through restart at
    // least once.
    return DownloadedFile{std::move(body.file), digest::to_hex(body.digest->finish())};
}

}  // namespace kiv
