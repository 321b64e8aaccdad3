#pragma once
// Starting a plugin through its handshake, and ending it politely.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-protocol/src/host/plugin_process.h"

namespace kiv {

inline constexpr std::uint32_t host_protocol_min = 1;
inline constexpr std::uint32_t host_protocol_max = 1;

// Set once at start-up; later calls change nothing. "unreleased" until then.
void set_core_version(std::string version);
std::string core_version();

// From KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS: an optional "+" and digits; anything else gives the default.
std::chrono::milliseconds handshake_timeout();

PluginResult<PluginProcess> plugin_handshake(const std::filesystem::path& executable,
                                             std::optional<PluginId> expected, PluginLogSink sink,
                                             std::optional<std::filesystem::path> working_folder);

// The handshake in two halves, so that several plugins start at once: each is started and sent
// its `hello` before the answer of any is waited for. The answer is read as plugin_handshake
// reads it, with the time-out the start read.
struct StartedPlugin {
    PluginProcess process;
    std::chrono::milliseconds timeout{};
};
PluginResult<StartedPlugin> start_handshake(const std::filesystem::path& executable,
                                            std::optional<PluginId> expected, PluginLogSink sink,
                                            std::optional<std::filesystem::path> working_folder);
PluginResult<PluginProcess> finish_handshake(StartedPlugin started);
PluginResult<PluginProcess> plugin_handshake_unchecked(const std::filesystem::path& executable,
                                                       PluginLogSink sink);
PluginResult<void> check_hello_reply(PluginProcess& process, std::uint32_t lowest, std::uint32_t highest,
                                     std::chrono::milliseconds timeout);

// Sends `close`, waits for any reply, closes stdin, waits for the exit and kills it if it stays.
void close_plugin(PluginProcess process);

}  // namespace kiv
