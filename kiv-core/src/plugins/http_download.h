#pragma once
// The one way this program fetches what it installs: an address in, the content or one message
// out. A web address (`http://` or `https://`, exactly so) is downloaded; `file://` and every
// other text are a path on this machine and are read from disk. A document (an index, a release
// listing, a checksum list, a signature) comes back whole; an artifact is streamed into a scratch
// file, its SHA-256 taken on the way, so that memory never grows with its size. Both are held to
// their limits (download_limits.h).
//
// A download:
// - goes only to https addresses, or to plain http on this machine (`is_accepted_registry_address`),
//   and so does every redirect on the way; at most 10 redirects, the credentials never following one;
// - waits at most 30 s to connect, and `http_timeout_secs` for the response head and between two
//   pieces of the body, never for the body as a whole; a body that comes slower than 1 KiB/s over
//   a stretch of that time-out is given up;
// - ends at once, and starts no other, once downloads are stopped (download_stop.h);
// - sends `User-Agent: kiv`, and to GitHub alone (`github_headers`) its `Accept` and the user's
//   `GITHUB_TOKEN`;
// - is tried three times when the network or the server fails for a while (no connection or
//   answer, a broken body, HTTP 429 or 5xx), waiting what the server's `Retry-After` asks (at
//   most 120 s) or about 1 and then 4 s; every other failure is final at once.
//
// Messages name the address with its user information and query masked:
// "can't read {path}: {why}", "can't download {address}: {cause}", and after three failed
// attempts "can't download {address}: {cause} (after 3 tries). If the network is slow, ...".
// Causes: "HTTP {status}", "no answer for {T}s", "no data for {T}s", "slower than 1 KiB/s for
// {T}s from {host}", "stopped", "host not found",
// "connection failed", "io: ...", "protocol: ...", "over the limit of {size}" (also the why of a
// local file), or the HTTP client's own description.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kiv-core/src/plugins/download_limits.h"
#include "lib/base/result.h"
#include "lib/os/scratch_file.h"

namespace kiv {

// How a download waits between attempts and reads the time (for the jitter of its waits and for
// `Retry-After` dates): the real sleep and clock, or a test's.
struct DownloadClock {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::system_clock::time_point()> now;
};

DownloadClock real_download_clock();

// True for an address that begins with `http://` or `https://`; `HTTPS://x` is a local path.
bool is_web_address(std::string_view address);

// A document, whole.
base::Result<std::string> http_download(std::string_view address);
base::Result<std::string> http_download(std::string_view address, const DownloadClock& clock,
                                        std::uint64_t max_bytes = max_document_bytes);

struct DownloadedFile {
    os::ScratchFile file;
    std::string sha256;  // of its bytes, as 64 lowercase hexadecimal digits
};

// An artifact, in a scratch file. Each attempt starts the file over.
base::Result<DownloadedFile> http_download_file(std::string_view address);
base::Result<DownloadedFile> http_download_file(std::string_view address, const DownloadClock& clock,
                                                std::uint64_t max_bytes = max_artifact_bytes);

}  // namespace kiv
