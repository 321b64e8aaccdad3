#pragma once
// The one failure type of the plugin host. Each case names the plugin by its label (the file
// name of its executable) and has one fixed display text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/base/result.h"

namespace kiv {

namespace plugin_errors {

struct Spawn {
    std::string plugin;
    std::string io;  // the system's error text
};
struct Exited {
    std::string plugin;
    std::optional<std::uint32_t> status;  // the exit code, when the exit was seen
    std::vector<std::string> last_lines;  // oldest first, at most 20
    std::optional<int> signal;            // the signal that ended it, unless the host sent it
};
struct Protocol {
    std::string plugin;
    std::string message;
};
struct VersionMismatch {
    std::string plugin;
    std::uint32_t host_min = 0;
    std::uint32_t host_max = 0;
    std::uint32_t plugin_min = 0;
    std::uint32_t plugin_max = 0;
};
struct Timeout {
    std::string plugin;
    std::string waiting_for;
};
struct Unexpected {
    std::string plugin;
    std::string got;
    std::string expected;
};
struct Remote {
    std::string plugin;
    std::string message;
    std::optional<std::string> code;
    std::optional<std::string> kind;
};
struct Arrow {
    std::string plugin;
    std::string error;
};

}  // namespace plugin_errors

struct PluginError {
    std::variant<plugin_errors::Spawn, plugin_errors::Exited, plugin_errors::Protocol,
                 plugin_errors::VersionMismatch, plugin_errors::Timeout, plugin_errors::Unexpected,
                 plugin_errors::Remote, plugin_errors::Arrow>
        value;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
};

template <typename T>
using PluginResult = std::expected<T, PluginError>;

inline std::unexpected<PluginError> plugin_failure(auto error_case) {
    return std::unexpected(PluginError{std::move(error_case)});
}

// "exit code: 3", or "exit code: 0xc0000005" for codes with the highest bit set.
std::string exit_status_text(std::uint32_t code);

std::string fmt_plugin_error(const PluginError& error);

// A failure whose message names the plugin itself: shown alone, without an opening.
PluginError plugin_message_error(std::string label, std::string message);

// A result that ended before any Arrow frame told its schema.
PluginError missing_schema_error(std::string label);
// Arrow data of the plugin that the Arrow library could not read or write.
PluginError arrow_error(std::string label, base::Error error);

}  // namespace kiv
