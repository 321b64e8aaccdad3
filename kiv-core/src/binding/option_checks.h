#pragma once
// The options that outputs, destinations and `format_options` give plugins, checked by the
// plugins themselves before a run and in `validate`, with the rules of `attach:` and of
// destinations that take only messages. Every finding is a diagnostic.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

class Diagnostics;
class IdlePlugins;
struct Project;

// One place that gives a plugin options.
struct OptionPlace {
    std::string label;  // "`format_options.{}`", "report `{}`" or "report `{}`, Set `{}`"
    std::filesystem::path file;
    std::optional<std::string> destination;  // the destination profile, for a destination's options

    bool operator==(const OptionPlace&) const = default;
};

struct OptionSet {
    nlohmann::ordered_json options;  // as written, templates unrendered
    std::vector<OptionPlace> places;
};

// (kind, plugin name) to the distinct option sets, keyed by their compact JSON text in written
// key order: two maps with the same keys in another order are two sets.
using OptionCheckQueue = std::map<std::pair<PluginKind, std::string>, std::map<std::string, OptionSet>>;

void queue_option_check(OptionCheckQueue& queue, PluginKind kind, const std::string& name,
                        const nlohmann::ordered_json& options, const OptionPlace& place);

// `invalid-output-option` "{label}: {message}", or with a destination `invalid-destination-option`
// "{label}: destination `{profile}`: {message}"; at the place's file, no line.
void push_option_error(Diagnostics& diagnostics, const OptionPlace& place, const std::string& message);

// Each plugin is started once and asked once per distinct option set. A plugin that can't be
// found is an error `plugin-not-found`, or with `lenient` a warning `options-unchecked`. With
// `keep`, a plugin that answered every question is given back to it for the run's outputs
// rather than closed.
void check_plugin_options(const Project& project, bool lenient, Diagnostics& diagnostics,
                          IdlePlugins* keep = nullptr);

}  // namespace kiv
