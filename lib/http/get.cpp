/*
 * Fetches an address with a blocking libcurl transfer on a worker thread while the calling thread
 * reads its events from a bounded channel. The worker sends one head, then the body in pieces,
 * then an empty piece or a failure as the last word. The caller turns these into a response,
 * enforcing the body's size, silence and speed limits, while libcurl's callbacks on the worker
 * enforce those of the head. `get` repeats this for each redirect, with a fresh handle, channel
 * and thread per address.
 */
#include "lib/http/get.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "lib/base/size_text.h"
#include "lib/http/bounded_channel.h"
#include "lib/http/curl_library.h"
#include "lib/http/url.h"
#include "lib/text/ascii.h"
#include "lib/text/digits.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// With `piece_bytes` this bounds the body bytes waiting in the channel: 4 × 65536 = 262144 bytes.
constexpr std::size_t channel_room = 4;
constexpr std::size_t piece_bytes = 65536;
// How often a waiting caller asks whether the transfer is to stop.
constexpr std::chrono::milliseconds stop_poll{100};

// Sent once the final head is complete, so the caller sees the status before any body piece.
struct HeadEvent {
    long status = 0;
    std::optional<std::string> retry_after;
    std::optional<std::string> location;
    std::optional<std::uint64_t> content_length;
};

// A piece of the body; no bytes: the body is complete.
struct BodyEvent {
    std::string bytes;
};

using Event = std::variant<HeadEvent, BodyEvent, Failure>;

// One address fetched on the worker thread. Only `stop` and the channel are shared with the
// caller; the rest belongs to libcurl's callbacks, which run on the worker.
struct Transfer {
    // Both references must outlive the worker; `fetch_one` keeps the limits in a local declared
    // before the transfer.
    const CurlLibrary& curl;
    const Limits& limits;
    CURL* handle = nullptr;
    BoundedChannel<Event> channel{channel_room};
    // Atomic because the caller sets it while the worker may be reading it in `on_progress` or
    // `outcome`.
    std::atomic<bool> stop{false};

    // Empty until the connection is ready, so time spent connecting doesn't count towards the
    // head's limit.
    std::optional<Clock::time_point> request_sent;
    std::size_t head_size = 0;
    std::optional<std::string> retry_after;
    std::optional<std::string> location;
    std::optional<std::uint64_t> content_length;
    bool head_done = false;
    // Together with `head_done` this tells a transfer cut short on purpose after the head from one
    // that broke.
    bool body_wanted = false;
    // A callback can only tell libcurl to abort, not why; this flag and the next keep the reason
    // for `outcome`.
    bool head_timed_out = false;
    bool head_too_large = false;
};

// One fetched address; the redirect target stays outside `Response`, for `get` alone to use.
struct Hop {
    Response response;
    std::optional<std::string> location;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// Other 3xx statuses, such as 300 and 304, are handed to the caller as ordinary responses.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::string_view without_blanks(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

// The first value of a header wins. For "Location: /a\r\n" the name is "Location" and the rest, "
// /a\r\n", loses its line end and then its blanks to give "/a".
void note_header(Transfer& transfer, std::string_view line) {
    const std::size_t colon = line.find(':');
    // Status lines such as "HTTP/1.1 200 OK" end here, having no colon.
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = without_line_end(line.substr(colon + 1));
    if (text::equals_ascii_lower(name, "retry-after") && !transfer.retry_after) {
        transfer.retry_after = std::string(value);
    } else if (text::equals_ascii_lower(name, "location") && !transfer.location) {
        transfer.location = std::string(without_blanks(value));
    } else if (text::equals_ascii_lower(name, "content-length") && !transfer.content_length) {
        transfer.content_length = text::decimal_digits(without_blanks(value));
    }
}

// The head line by line: a status line starts a response (an interim 1xx one may come first);
// the empty line ends it, and then only a successful response goes on to its body.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // A new status line drops what an interim response left behind, so its headers don't reach the
    // final head and each head is measured on its own.
    if (line.starts_with("HTTP/")) {
        transfer.head_size = 0;
        transfer.retry_after.reset();
        transfer.location.reset();
        transfer.content_length.reset();
    }
    transfer.head_size += line.size();
    // Counted before the line is looked at, line ends included. Returning 0 for a line that isn't
    // empty makes libcurl abort the transfer.
    if (transfer.head_size > transfer.limits.head_bytes) {
        transfer.head_too_large = true;
        return 0;
    }
    if (!without_line_end(line).empty()) {
        note_header(transfer, line);
        return line.size();
    }
    long status = 0;
    transfer.curl.easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    // The final head is still to come, so `head_done` stays false and the head's time limit keeps
    // running.
    if (status >= 100 && status <= 199) return line.size();
    // Both flags are set before the send, which may block or fail, because `outcome` relies on
    // them however the transfer ends.
    transfer.head_done = true;
    transfer.body_wanted = is_success(status);
    if (!transfer.channel.send(
            HeadEvent{status, transfer.retry_after, transfer.location, transfer.content_length}))
        return 0;
    // Without a wanted body the 0 aborts the transfer on purpose; `outcome` then stays silent, as
    // the head has already told the caller everything.
    return transfer.body_wanted ? line.size() : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::string_view bytes(data, size * count);
    // Cuts large deliveries to size: 150000 bytes become pieces of 65536, 65536 and 18928. No
    // bytes give no piece, which matters because an empty one would mean the end of the body. A
    // full channel blocks here, which holds libcurl back from reading further.
    for (std::size_t at = 0; at < bytes.size(); at += piece_bytes) {
        if (!transfer.channel.send(BodyEvent{std::string(bytes.substr(at, piece_bytes))})) return 0;
    }
    return bytes.size();
}

// Called when the connection is ready and the request is about to go out.
int on_request_ready(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->request_sent = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Called about once a second even while nothing arrives: where the wait for the head is timed and
// where a caller that has left ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    // A result other than 0 aborts the transfer. This check also reaches a worker that has nothing
    // to send and so wouldn't notice the closed channel.
    if (transfer.stop) return 1;
    if (!transfer.head_done && transfer.request_sent &&
        Clock::now() - *transfer.request_sent >= transfer.limits.head) {
        transfer.head_timed_out = true;
        return 1;
    }
    return 0;
}

// A variable that is unset or empty leaves libcurl's own default in place.
void set_certificate_roots(Transfer& transfer) {
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        transfer.curl.easy_setopt(transfer.handle, CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        transfer.curl.easy_setopt(transfer.handle, CURLOPT_CAPATH, folder);
}

// libcurl copies the address and user agent, but not the header list or the error buffer, so those
// two must live until the transfer has ended. Numeric options are passed as `long` because the
// function is variadic and reads that type without converting.
void set_options(Transfer& transfer, const std::string& url, const std::string& user_agent,
                 curl_slist* headers, char* error) {
    const CurlLibrary& curl = transfer.curl;
    CURL* handle = transfer.handle;
    curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, which wouldn't suit a transfer on a
    // worker thread.
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(transfer.limits.connect.count()));
    curl.easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(piece_bytes));
    // Otherwise a proxy's reply to CONNECT would pass through `on_header`, and its 200 and empty
    // line would be taken for the head of the real response.
    curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_request_ready);
    curl.easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    // The progress callback runs only when progress is switched on, and the head's limit and
    // `stop` depend on it.
    curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    set_certificate_roots(transfer);
}

// The last word of the worker: the end of the body, or why the transfer failed. Nothing when the
// caller has left, or when the transfer was ended after the head on purpose.
std::optional<Event> outcome(const Transfer& transfer, CURLcode code, const char* error) {
    // The order matters: deliberate endings come first, since libcurl reports them as errors too,
    // and the flags come before the code, which would only say that a callback aborted.
    if (transfer.stop) return std::nullopt;
    if (transfer.head_done && !transfer.body_wanted) return std::nullopt;
    if (code == CURLE_OK && transfer.body_wanted) return BodyEvent{};
    if (transfer.head_too_large)
        return Failure{false, fmt::format("response head over {} bytes", transfer.limits.head_bytes)};
    if (transfer.head_timed_out) return Failure{true, no_answer_cause(transfer.limits.head)};
    // libcurl may leave the buffer empty; the general text for the code then takes its place.
    const std::string_view description = *error ? error : transfer.curl.easy_strerror(code);
    Failure failure = classify_curl_failure(code, description, transfer.limits.head);
    // Once the body has begun, whatever breaks it is a failed read, worth another attempt.
    if (transfer.body_wanted) failure.transient = true;
    return failure;
}

void run_transfer(Transfer& transfer, const std::string& url, const std::string& user_agent,
                  curl_slist* headers) {
    char error[CURL_ERROR_SIZE] = {};
    // Stands for the failure when no handle could be made, as `easy_perform` is then never called.
    CURLcode code = CURLE_OUT_OF_MEMORY;
    if (transfer.handle) {
        set_options(transfer, url, user_agent, headers, error);
        code = transfer.curl.easy_perform(transfer.handle);
    }
    // If the caller has left, the send returns false at once and the event is dropped.
    if (auto last = outcome(transfer, code, error)) transfer.channel.send(std::move(*last));
    // Must follow the last event: the receiver still drains what was queued, and only then sees
    // `closed`.
    transfer.channel.close_sending_end();
}

Failure too_large(const Limits& limits) {
    return Failure{false, "over the limit of " + base::size_text(limits.body_bytes)};
}

using Received = BoundedChannel<Event>::Received;

// The next event of the worker, waiting until `deadline` at most (none: for as long as the worker
// goes on); while the request can be stopped, it is asked between short waits.
std::expected<Received, Failure> next_event(Transfer& transfer, const GetRequest& request,
                                            std::optional<Clock::time_point> deadline) {
    while (true) {
        // Asked before each wait, so a stop takes precedence over an event already queued.
        if (request.stopped && request.stopped()) return std::unexpected(Failure{false, "stopped"});
        std::optional<Clock::duration> wait;
        if (request.stopped) wait = stop_poll;
        if (deadline) {
            // A deadline already past gives a wait of zero, not a negative one, and an event that
            // is already queued is still received.
            const Clock::duration left =
                std::max<Clock::duration>(*deadline - Clock::now(), Clock::duration{});
            // The shorter wait wins: with 30 ms left to the deadline the poll of 100 ms shrinks to
            // 30 ms.
            wait = wait ? std::min(*wait, left) : left;
        }
        Received received = transfer.channel.receive(wait);
        if (received.status != BoundedChannel<Event>::Status::timed_out) return received;
        // The timed-out result, without an item, goes back only once the deadline has passed; a
        // mere poll interval starts another round.
        if (deadline && Clock::now() >= *deadline) return received;
    }
}

// The bytes of the body that came since `start`, for the low-speed floor.
struct Stretch {
    Clock::time_point start;
    std::uint64_t bytes = 0;
};

// Whether the stretch that has run its time brought less than the floor; one that brought
// enough is followed by a new one.
bool below_floor(Stretch& stretch, Clock::time_point now, const Limits& limits) {
    // A stretch is judged only when its time is up. With a floor of 1000 bytes and 60 seconds,
    // 59999 bytes give 999 a second and fail, while 60000 give 1000 and open a new stretch at
    // `now` with its count at zero.
    if (limits.low_speed_bytes == 0 || now - stretch.start < limits.low_speed_time) return false;
    // At least 1, so a stretch time of zero can't divide by zero.
    const auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(limits.low_speed_time.count(), 1));
    if (stretch.bytes / seconds < limits.low_speed_bytes) return true;
    stretch = {now, 0};
    return false;
}

Failure too_slow(const Limits& limits, std::string_view url) {
    return Failure{true,
                   fmt::format("slower than {}/s for {}s from {}", base::size_text(limits.low_speed_bytes),
                               limits.low_speed_time.count(), url_host(url).value_or(url))};
}

// One piece of the body to the sink or into the response, within the limit of the body.
std::optional<Failure> take_piece(const GetRequest& request, const Limits& limits, const std::string& piece,
                                  std::uint64_t& received, Hop& hop) {
    // `received` never exceeds the limit, so the subtraction can't wrap, whereas adding the sizes
    // could overflow with the default limit. With a limit of 100 and 90 received, 10 more bytes
    // pass and 11 are refused before the sink sees them.
    if (piece.size() > limits.body_bytes - received) return too_large(limits);
    received += piece.size();
    // The sink's empty result means go on; a text is its reason to end the transfer.
    if (!request.body_sink) {
        hop.response.body += piece;
    } else if (auto refused = request.body_sink(piece)) {
        return Failure{false, std::move(*refused)};
    }
    return std::nullopt;
}

// The pieces of the body, to the sink or into the response, while they keep coming often enough
// and fast enough.
std::expected<Hop, Failure> receive_body(Transfer& transfer, const GetRequest& request,
                                         const std::string& url, Hop hop) {
    const Limits& limits = transfer.limits;
    const auto silence =
        std::unexpected(Failure{true, fmt::format("no data for {}s", limits.silence.count())});
    std::uint64_t received = 0;
    Clock::time_point last_piece = Clock::now();
    Stretch stretch{last_piece};
    while (true) {
        Clock::time_point deadline = last_piece + limits.silence;
        // Wakes at whichever limit falls due first, so the floor is also checked while no data
        // arrives.
        if (limits.low_speed_bytes != 0) deadline = std::min(deadline, stretch.start + limits.low_speed_time);
        auto next = next_event(transfer, request, deadline);
        if (!next) return std::unexpected(std::move(next.error()));
        const Clock::time_point now = Clock::now();
        if (next->status == BoundedChannel<Event>::Status::closed) return silence;
        // The wait ran out, but perhaps only for the speed stretch; in that case the floor check
        // below decides.
        if (!next->item) {
            if (now - last_piece >= limits.silence) return silence;
        } else if (auto* failure = std::get_if<Failure>(&*next->item)) {
            return std::unexpected(std::move(*failure));
        } else {
            auto* piece = std::get_if<BodyEvent>(&*next->item);
            if (!piece) return silence;
            // Returning before the floor check lets a body that is complete succeed even if its
            // last stretch was slow.
            if (piece->bytes.empty()) return hop;
            if (auto refused = take_piece(request, limits, piece->bytes, received, hop))
                return std::unexpected(std::move(*refused));
            stretch.bytes += piece->bytes.size();
            // Each piece restarts the silence limit, but not the speed stretch, which runs on
            // until its own time is up.
            last_piece = now;
        }
        if (below_floor(stretch, now, limits)) return std::unexpected(too_slow(limits, url));
    }
}

std::expected<Hop, Failure> receive_response(Transfer& transfer, const GetRequest& request,
                                             const std::string& url) {
    // Without a time limit: the worker itself bounds the connection and the wait for the head.
    auto first = next_event(transfer, request, std::nullopt);
    if (!first) return std::unexpected(std::move(first.error()));
    // The channel closed before a head or a failure came through.
    if (!first->item) return std::unexpected(Failure{true, "protocol: no response"});
    if (auto* failure = std::get_if<Failure>(&*first->item)) return std::unexpected(std::move(*failure));
    auto& head = std::get<HeadEvent>(*first->item);
    // The moves take only the strings; the status and content length are still read from `head`
    // below.
    Hop hop{Response{head.status, std::move(head.retry_after), {}}, std::move(head.location)};
    if (!is_success(head.status)) return hop;
    // Spares the download when the announced length is already too large; a body without a length
    // is measured piece by piece in `take_piece`.
    if (head.content_length && *head.content_length > transfer.limits.body_bytes)
        return std::unexpected(too_large(transfer.limits));
    return receive_body(transfer, request, url, std::move(hop));
}

// Cleans up through the loaded function table, since the program isn't linked against libcurl.
struct EasyDeleter {
    const CurlLibrary* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

struct ListDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Time limits of a billion seconds and more are as good as none; bounded, they can't overflow the
// clock's arithmetic.
Limits bounded(Limits limits) {
    // Counted in nanoseconds this is 10^18, which still fits a signed 64-bit number, whose largest
    // value is about 9.2 × 10^18.
    constexpr std::chrono::seconds longest{1'000'000'000};
    limits.connect = std::min(limits.connect, longest);
    limits.head = std::min(limits.head, longest);
    limits.silence = std::min(limits.silence, longest);
    limits.low_speed_time = std::min(limits.low_speed_time, longest);
    return limits;
}

// The declaration order carries the lifetimes: the limits and the transfer outlive the handle, and
// the worker in the inner block is joined before the handle is cleaned up.
std::expected<Hop, Failure> fetch_one(const CurlLibrary& curl, const std::string& url,
                                      const GetRequest& request, curl_slist* headers) {
    const Limits limits = bounded(request.limits);
    Transfer transfer{curl, limits};
    // May hold null; `run_transfer` then reports the failure through the channel like the others.
    std::unique_ptr<CURL, EasyDeleter> handle(curl.easy_init(), EasyDeleter{&curl});
    transfer.handle = handle.get();
    std::expected<Hop, Failure> hop;
    {
        std::jthread worker([&] { run_transfer(transfer, url, request.user_agent, headers); });
        hop = receive_response(transfer, request, url);
        // Both steps must come before the block ends and joins the worker: the flag ends a
        // transfer that is waiting on the network, and closing the channel wakes a worker blocked
        // in `send`, which would otherwise never finish.
        transfer.stop = true;
        transfer.channel.close_receiving_end();
    }
    return hop;
}

// A line break in a value would end the header early and start another one. Bytes from 0x80 up
// pass.
bool is_sendable_value(std::string_view value) {
    for (char c : value) {
        // Where `char` is signed, bytes from 0x80 up would be negative and wrongly count as below
        // 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) return false;
    }
    return true;
}

// Covers the credentials too, and names the header without showing its value.
std::optional<std::string> unsendable_header(const GetRequest& request) {
    for (const auto* list : {&request.headers, &request.credentials}) {
        for (const Header& header : *list) {
            if (!is_sendable_value(header.value))
                return fmt::format("the value of the `{}` header holds a control character", header.name);
        }
    }
    return std::nullopt;
}

// The list owns its nodes and copies of the lines, so each temporary `line` may go. The caller
// must keep the list until the transfer is over.
HeaderList header_list(const CurlLibrary& curl, const GetRequest& request, bool with_credentials) {
    HeaderList list(nullptr, ListDeleter{&curl});
    const auto add = [&](const std::vector<Header>& headers) {
        for (const Header& header : headers) {
            const std::string line = header.name + ": " + header.value;
            // The result is the head of the whole list, old nodes included, so the old pointer is
            // released first; resetting straight away would free nodes that `longer` still holds.
            if (curl_slist* longer = curl.slist_append(list.get(), line.c_str())) {
                (void)list.release();
                list.reset(longer);
            }
        }
    };
    add(request.headers);
    if (with_credentials) add(request.credentials);
    return list;
}

struct UrlDeleter {
    const CurlLibrary* curl;
    void operator()(CURLU* url) const { curl->url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and given back through libcurl's own `free`. A part
// that is absent gives an empty result.
std::optional<std::string> url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl.url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl.free(text);
    return value;
}

// `location` read against the address that sent it, without any user information: credentials
// never follow a redirect.
std::expected<std::string, std::string> redirect_target(const CurlLibrary& curl, const std::string& from,
                                                        const std::string& location) {
    // Setting the address twice resolves the second against the first: from a path of /x/y, the
    // location "z" leads to /x/z, and an absolute location replaces the whole address.
    std::unique_ptr<CURLU, UrlDeleter> url(curl.url(), UrlDeleter{&curl});
    if (!url || curl.url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
        curl.url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::unexpected("redirected to an address that can't be read");
    // A null value clears the part, whether it came from the old address or from the location.
    curl.url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl.url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    // Read after resolving, so a relative location is judged by the scheme it inherits. An empty
    // result equals neither name and is refused as well.
    const auto scheme = url_part(curl, url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return std::unexpected("redirected to an address other than http or https");
    auto text = url_part(curl, url.get(), CURLUPART_URL);
    if (!text) return std::unexpected("redirected to an address that can't be read");
    return std::move(*text);
}

}  // namespace

std::expected<Response, Failure> get(const GetRequest& request) {
    auto curl = curl_library();
    if (!curl) return std::unexpected(Failure{false, curl.error().message});
    // Checked once, before the first connection, as the headers stay the same for the whole
    // request.
    if (auto unsendable = unsendable_header(request)) return std::unexpected(Failure{false, *unsendable});
    std::string url = request.url;
    for (unsigned redirects = 0;; ++redirects) {
        // Runs ahead of the fetch, so a refused address is never contacted, redirect targets
        // included.
        if (request.refuse) {
            if (auto reason = request.refuse(url)) return std::unexpected(Failure{false, std::move(*reason)});
        }
        // Only the first address gets the credentials. The list lives to the end of this round,
        // past the join of the worker in `fetch_one`.
        const HeaderList headers = header_list(**curl, request, redirects == 0);
        auto hop = fetch_one(**curl, url, request, headers.get());
        if (!hop) return std::unexpected(std::move(hop.error()));
        // A redirect status without a `Location` is returned as a plain response.
        if (!is_redirect(hop->response.status) || !hop->location) return std::move(hop->response);
        // With a limit of 10, up to 11 addresses are fetched and a redirect from the 11th fails;
        // with 0 the first redirect does.
        if (redirects == request.limits.redirects)
            return std::unexpected(
                Failure{false, fmt::format("too many redirects (more than {})", request.limits.redirects)});
        auto next = redirect_target(**curl, url, *hop->location);
        if (!next) return std::unexpected(Failure{false, std::move(next.error())});
        // The next location is resolved against this new address, not the one first asked for.
        url = std::move(*next);
    }
}

}  // namespace http
