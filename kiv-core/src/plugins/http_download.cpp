#include "kiv-core/src/plugins/http_download.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "kiv-core/src/packages/http_timeout.h"
#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/github_api.h"
#include "kiv-core/src/target/environment.h"
#include "lib/http/get.h"
#include "lib/http/retry_after.h"
#include "lib/http/url.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int attempts = 3;
constexpr seconds longest_server_wait{120};

// What one attempt came to: the body, or why not and, for a busy server, the wait it asks for.
struct AttemptFailure {
    http::Failure failure;
    std::optional<std::string> retry_after;
};

base::Result<std::string> read_local(std::string_view address) {
    std::string_view path = address;
    if (path.starts_with("file://")) path.remove_prefix(7);
    auto bytes = os::read_whole_file(std::filesystem::path(path));
    if (!bytes) return base::fail(fmt::format("can't read {}: {}", path, bytes.error().message));
    return std::move(*bytes);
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
    request.limits.head = timeout;
    request.limits.silence = timeout;
    request.refuse = refused_address;
    return request;
}

bool is_busy_status(long status) { return status == 429 || (status >= 500 && status <= 599); }

std::expected<std::string, AttemptFailure> attempt(const http::GetRequest& request) {
    auto response = http::get(request);
    if (!response) return std::unexpected(AttemptFailure{std::move(response.error()), std::nullopt});
    const long status = response->status;
    if (status >= 200 && status <= 299) return std::move(response->body);
    const std::string cause = fmt::format("HTTP {}", status);
    if (!is_busy_status(status)) return std::unexpected(AttemptFailure{{false, cause}, std::nullopt});
    return std::unexpected(AttemptFailure{{true, cause}, std::move(response->retry_after)});
}

// The server's wish when it gave one, else about 1 s after the first attempt and 4 s after the
// second, spread by the clock's nanoseconds so that many clients don't come back together.
milliseconds wait_before_attempt(const AttemptFailure& failed, int attempt_number,
                                 std::chrono::system_clock::time_point now) {
    if (failed.retry_after) {
        if (auto asked = http::retry_after_delay(*failed.retry_after, now))
            return std::min(*asked, longest_server_wait);
    }
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const milliseconds base(750 + (nanoseconds < 0 ? 0 : nanoseconds % 1000) / 2);
    return base * (attempt_number == 1 ? 1 : 4);
}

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
    return DownloadClock{[](milliseconds wait) { std::this_thread::sleep_for(wait); },
                         [] { return std::chrono::system_clock::now(); }};
}

bool is_web_address(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

base::Result<std::string> http_download(std::string_view address) {
    return http_download(address, real_download_clock());
}

base::Result<std::string> http_download(std::string_view address, const DownloadClock& clock) {
    if (!is_web_address(address)) return read_local(address);
    const std::string shown = http::masked_url(address);
    // Past a billion seconds a limit is as good as none, and the count fits the clock's arithmetic.
    const auto timeout = seconds(std::min<std::uint64_t>(http_timeout_secs(), 1'000'000'000));
    const http::GetRequest request = download_request(address, timeout);
    for (int attempt_number = 1;; ++attempt_number) {
        auto body = attempt(request);
        if (body) return std::move(*body);
        const http::Failure& failure = body.error().failure;
        if (!failure.transient) return base::fail(fmt::format("can't download {}: {}", shown, failure.cause));
        if (attempt_number == attempts) return base::fail(gave_up_text(shown, failure.cause));
        clock.sleep(wait_before_attempt(body.error(), attempt_number, clock.now()));
    }
}

}  // namespace kiv
