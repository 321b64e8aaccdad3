/*
 * Turns each case of PluginError into its one display text and builds the errors that other host
 * code raises by label. fmt_plugin_error visits the variant with Display, whose overloads must
 * cover every case or the visit doesn't compile. Helpers add the advice on a version mismatch and
 * the form of an exit code.
 */
#include "kiv-protocol/src/host/plugin_error.h"

#include <fmt/format.h>

#include "kiv-protocol/src/wire/identity.h"
#include "lib/os/signals.h"

namespace kiv {

namespace {

// Reached when the two version ranges don't meet, so one comparison tells which side is behind. A
// plugin with 3..=4 against a host with 1..=2 gives 4 >= 1: KIV is the older one. A plugin with
// 1..=1 against 2..=3 gives 1 < 2: the plugin is. The update command is named only when the
// executable's name parses as a package or a kind.
std::string version_advice(const plugin_errors::VersionMismatch& error) {
    if (error.plugin_max >= error.host_min) return "update KIV";
    if (auto package = parse_package_executable_name(error.plugin))
        return fmt::format("update the plugin with `kiv plugin update {}`", *package);
    if (auto id = parse_kind_executable_name(error.plugin))
        return fmt::format("update the plugin with `kiv plugin update {}`", id->name);
    return "update the plugin";
}

struct Display {
    std::string operator()(const plugin_errors::Spawn& e) const {
        return fmt::format("can't start plugin `{}`: {}", e.plugin, e.io);
    }
    std::string operator()(const plugin_errors::Exited& e) const {
        std::string text;
        // The signal is tested first because a plugin ended by one can carry a status too, and the
        // signal says more. With neither, only the end of its output is known.
        if (e.signal)
            text = fmt::format("plugin `{}` exited unexpectedly (killed by signal {}, {})", e.plugin,
                               *e.signal, os::signal_name(*e.signal));
        else if (e.status)
            text = fmt::format("plugin `{}` exited unexpectedly ({})", e.plugin, exit_status_text(*e.status));
        else
            text = fmt::format("plugin `{}` closed its output unexpectedly", e.plugin);
        if (!e.last_lines.empty())
            text += fmt::format("; its last log lines:\n  {}", fmt::join(e.last_lines, "\n  "));
        return text;
    }
    std::string operator()(const plugin_errors::Protocol& e) const {
        return fmt::format("plugin `{}` broke the protocol: {}", e.plugin, e.message);
    }
    std::string operator()(const plugin_errors::VersionMismatch& e) const {
        return fmt::format(
            "plugin `{}` speaks protocol versions {}..={}, but this KIV core speaks {}..={}; {}", e.plugin,
            e.plugin_min, e.plugin_max, e.host_min, e.host_max, version_advice(e));
    }
    std::string operator()(const plugin_errors::Timeout& e) const {
        return fmt::format("plugin `{}` didn't answer in time (waiting for {})", e.plugin, e.waiting_for);
    }
    std::string operator()(const plugin_errors::Unexpected& e) const {
        return fmt::format("plugin `{}` sent {} where {} was expected", e.plugin, e.got, e.expected);
    }
    // Shown without the label, since the message has to stand alone; plugin_message_error relies
    // on this.
    std::string operator()(const plugin_errors::Remote& e) const { return e.message; }
    std::string operator()(const plugin_errors::Arrow& e) const {
        return fmt::format("plugin `{}` sent invalid Arrow data: {}", e.plugin, e.error);
    }
};

}  // namespace

std::string exit_status_text(std::uint32_t code) {
    if (code >= 0x80000000u) return fmt::format("exit code: {:#x}", code);
    return fmt::format("exit code: {}", code);
}

std::string fmt_plugin_error(const PluginError& error) { return std::visit(Display{}, error.value); }

// Uses the Remote case for a text made by the host, so there is no code or kind to pass on.
PluginError plugin_message_error(std::string label, std::string message) {
    return PluginError{
        plugin_errors::Remote{std::move(label), std::move(message), std::nullopt, std::nullopt}};
}

PluginError missing_schema_error(std::string label) {
    return PluginError{plugin_errors::Protocol{std::move(label),
                                               "a result ended without any Arrow frame carrying its schema"}};
}

PluginError arrow_error(std::string label, base::Error error) {
    return PluginError{plugin_errors::Arrow{std::move(label), std::move(error.message)}};
}

}  // namespace kiv
