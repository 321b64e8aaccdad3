/*
 * Starts a plugin process, settles protocol version and identity with it through a hello exchange,
 * and later shuts it down. Sending the hello and reading its answer are separate steps that share
 * the StartedPlugin, and plugin_handshake runs both in a row. The process gets its hello, version
 * and kind only once the reply has passed the checks. Closing goes from a request, through the end
 * of stdin, to termination, with a limited wait after each of the first two.
 */
#include "kiv-protocol/src/host/handshake.h"

#include <fmt/format.h>

#include <mutex>

#include "kiv-protocol/src/host/host_timings.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "lib/os/system.h"

namespace kiv {

namespace {

std::mutex core_version_lock;
std::optional<std::string> core_version_text;

HelloInfo hello_info_of(const reply::Hello& hello) {
    HelloInfo info{hello.name, hello.version, hello.capabilities, hello.provides};
    // A plugin that lists nothing it provides gets one entry from its own kind and name, so users
    // of the list find at least one.
    if (info.provides.empty()) info.provides.push_back(PluginId{hello.kind, hello.name});
    return info;
}

}  // namespace

void set_core_version(std::string version) {
    std::lock_guard lock(core_version_lock);
    if (!core_version_text) core_version_text = std::move(version);
}

std::string core_version() {
    std::lock_guard lock(core_version_lock);
    return core_version_text.value_or("unreleased");
}

std::chrono::milliseconds handshake_timeout() {
    auto fallback = host_timings().handshake_timeout;
    auto text = os::environment_variable("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS");
    if (!text) return fallback;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // A lone "+" ends here; without this check the loop would be skipped and give a time-out of 0.
    if (digits.empty()) return fallback;
    std::uint64_t value = 0;
    for (char c : digits) {
        // Only one leading plus was removed, so "++5", "-5" and "1.5" all give the default.
        if (c < '0' || c > '9') return fallback;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 still
        // fits, giving exactly UINT64_MAX, while a digit 6 gives the default.
        if (value > (UINT64_MAX - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    // Saturate: the wait treats a limit past the clock's range as no limit.
    constexpr auto most = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
    // The smaller value is taken before the cast, as a number above the signed range would become
    // a negative time-out.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(value, most)));
}

namespace {

PluginResult<void> send_hello(PluginProcess& process, std::uint32_t lowest, std::uint32_t highest) {
    return send_request(process, request::Hello{lowest, highest, core_version(), process.expected});
}

// What the plugin answers to its `hello`, checked.
PluginResult<void> read_hello_reply(PluginProcess& process, std::uint32_t lowest, std::uint32_t highest,
                                    std::chrono::milliseconds timeout) {
    auto reply = reply_pump(process, timeout, "the hello reply");
    if (!reply) return std::unexpected(reply.error());
    auto* response = std::get_if<Response>(&*reply);
    if (!response) return std::unexpected(unexpected_reply_error(process, "a hello reply", *reply));
    if (auto* said = std::get_if<reply::Hello>(response)) {
        // The version is checked before the identity. The reply names a single version, which
        // stands for both ends of the plugin's range in the error: a reply of 2 to a host range of
        // 1 to 1 is reported as 2 to 2.
        if (said->protocol_version < lowest || said->protocol_version > highest)
            return plugin_failure(plugin_errors::VersionMismatch{
                process.label, lowest, highest, said->protocol_version, said->protocol_version});
        // Without an expected identity any kind and name pass. The comparison uses the reply's own
        // kind and name, not its `provides` list.
        if (process.expected &&
            (process.expected->kind != said->kind || process.expected->name != said->name))
            return std::unexpected(plugin_message_error(
                process.label,
                fmt::format("`{}` was asked for the {} plugin but serves {}/{}", process.label,
                            plugin_id_text(*process.expected), plugin_kind_text(said->kind), said->name)));
        // Stored only after both checks, so a refused reply leaves these members as they were.
        process.hello = hello_info_of(*said);
        process.protocol_version = said->protocol_version;
        process.kind = said->kind;
        return {};
    }
    // The plugin can also refuse by itself, and then it gives its real range.
    if (auto* mismatch = std::get_if<reply::VersionMismatch>(response))
        return plugin_failure(plugin_errors::VersionMismatch{process.label, lowest, highest,
                                                             mismatch->min_version, mismatch->max_version});
    if (auto* error = std::get_if<reply::Error>(response))
        return std::unexpected(remote_error(process, *error));
    return std::unexpected(unexpected_reply_error(process, "a hello reply", *reply));
}

}  // namespace

PluginResult<void> check_hello_reply(PluginProcess& process, std::uint32_t lowest, std::uint32_t highest,
                                     std::chrono::milliseconds timeout) {
    if (auto sent = send_hello(process, lowest, highest); !sent) return sent;
    return read_hello_reply(process, lowest, highest, timeout);
}

PluginResult<StartedPlugin> start_handshake(const std::filesystem::path& executable,
                                            std::optional<PluginId> expected, PluginLogSink sink,
                                            std::optional<std::filesystem::path> working_folder) {
    auto timeout = handshake_timeout();
    auto process = spawn_plugin(executable, std::move(sink), {}, std::move(working_folder));
    if (!process) return std::unexpected(process.error());
    // Must be set before the hello goes out: send_hello passes it to the plugin, and
    // read_hello_reply later compares the answer with it.
    if (expected) process->expected = std::move(expected);
    // On failure the handle goes out of scope here, which ends the plugin.
    if (auto sent = send_hello(*process, host_protocol_min, host_protocol_max); !sent)
        return std::unexpected(sent.error());
    return StartedPlugin{std::move(*process), timeout};
}

PluginResult<PluginProcess> finish_handshake(StartedPlugin started) {
    if (auto checked =
            read_hello_reply(started.process, host_protocol_min, host_protocol_max, started.timeout);
        !checked)
        return std::unexpected(checked.error());
    // A member of a parameter isn't moved implicitly on return, so the move is spelled out.
    return std::move(started.process);
}

PluginResult<PluginProcess> plugin_handshake(const std::filesystem::path& executable,
                                             std::optional<PluginId> expected, PluginLogSink sink,
                                             std::optional<std::filesystem::path> working_folder) {
    auto started =
        start_handshake(executable, std::move(expected), std::move(sink), std::move(working_folder));
    if (!started) return std::unexpected(started.error());
    return finish_handshake(std::move(*started));
}

PluginResult<PluginProcess> plugin_handshake_unchecked(const std::filesystem::path& executable,
                                                       PluginLogSink sink) {
    // With no expected identity only the version range is checked.
    return plugin_handshake(executable, std::nullopt, std::move(sink), std::nullopt);
}

void close_plugin(PluginProcess process) {
    // The results of the request and of the wait for its reply are ignored, so a plugin that can't
    // answer is still taken through the later steps. With the default timings the two waits last
    // up to 5000 ms each.
    const auto& timings = host_timings();
    (void)send_request(process, request::Close{});
    (void)reply_pump(process, timings.close_reply_wait, "the close reply");
    {
        // Dropping the writer closes the plugin's stdin; the lock keeps this apart from a write on
        // another thread.
        std::lock_guard lock(process.stdin->lock);
        process.stdin->writer.reset();
    }
    auto exited = wait_child_for(*process.child, timings.close_exit_wait);
    // A wait that fails counts as not exited and goes on to the termination.
    if (exited && *exited) return;  // the handle's end does the rest
    std::lock_guard lock(process.child->lock);
    (void)process.child->child.terminate();
}

}  // namespace kiv
