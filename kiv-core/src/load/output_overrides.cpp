/*
 * Lays JSON output maps over one another, key by key, to work out what an output inherits.
 * inherited_output starts from the csv built-in and applies the project's and the folders' maps
 * through apply_output_overrides; read_output_list uses the same function to apply a value as
 * written to a list of outputs. That function treats two keys specially: a changed `format` drops
 * the old options, and a `destination` map may merge into the inherited one. Problems come back as
 * plain message text that the caller must report. The last two functions walk the same folder list
 * for the default profile and the meta layers.
 */
#include "kiv-core/src/load/output_overrides.h"

#include <array>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"

namespace kiv {
namespace {

// The keys an output keeps when its format changes; the format's own options go with it.
constexpr std::array<std::string_view, 5> format_free_keys = {"name", "when", "queries", "template",
                                                              "destination"};

// `format` isn't among the kept keys, so it's missing from `base` until the caller's key loop
// writes the new one. For example, {format: csv, name: a, delimiter: x} becomes {name: a}.
void keep_format_free_keys(OutputMap& base) {
    OutputMap kept = OutputMap::object();
    for (const auto& [key, value] : base.items()) {
        if (std::find(format_free_keys.begin(), format_free_keys.end(), key) != format_free_keys.end())
            kept[key] = value;
    }
    // The kept keys are gathered aside because `base` can't be cut down while the loop walks it.
    base = std::move(kept);
}

// Shallow: a nested map or list in `source` replaces the one in `target` whole, and a null is
// stored as a value, not taken as a removal.
void merge_into(OutputMap& target, const OutputMap& source) {
    for (const auto& [key, value] : source.items()) target[key] = value;
}

// False when either side has no `profile`, so an inherited destination without one is replaced,
// not merged, once the override names a profile.
bool same_profile(const OutputMap& a, const OutputMap& b) {
    return a.is_object() && b.is_object() && a.contains("profile") && b.contains("profile") &&
           a["profile"] == b["profile"];
}

// The destination override, or a message when it cannot tell which inherited one it changes.
std::optional<std::string> override_destination(OutputMap& base, const OutputMap& over) {
    // The caller has checked that the key exists, so this adds nothing to `base`, and writing
    // through the reference changes it in place.
    OutputMap& current = base["destination"];
    const bool names_profile = over.contains("profile");
    if (current.is_object()) {
        // Over {profile: a, path: x}, an override {path: y} gives {profile: a, path: y}, but
        // {profile: b} leaves only {profile: b}: settings made for one profile don't carry over to
        // another.
        if (!names_profile || same_profile(current, over))
            merge_into(current, over);
        else
            current = over;
        return std::nullopt;
    }
    if (current.is_array()) {
        if (!names_profile && current.size() >= 2) {
            return fmt::format(
                "this overrides `destination` with no `profile:`, but it inherits {} destinations, so it's "
                "unclear "
                "which one to change; override the full list instead",
                current.size());
        }
        // A list of one counts as a single destination and becomes a plain map once merged.
        if (current.size() == 1 && current[0].is_object() &&
            (!names_profile || same_profile(current[0], over))) {
            OutputMap single = current[0];
            merge_into(single, over);
            current = std::move(single);
            return std::nullopt;
        }
    }
    // Replaces the whole inherited value. A list of two or more ends here when the override names
    // a profile, even if one of its entries has that profile.
    current = over;
    return std::nullopt;
}

}  // namespace

OutputMap builtin_default_output() { return OutputMap{{"format", "csv"}}; }

std::optional<std::string> apply_output_overrides(OutputMap& base, const OutputMap& override_map) {
    // This must run before the keys are copied, or the options given along with the new format
    // would be dropped too. Over {format: csv, delimiter: x}, the override {format: xlsx, sheet:
    // s} leaves {format: xlsx, sheet: s}, while {format: csv} keeps the delimiter.
    if (override_map.contains("format") &&
        (!base.contains("format") || base["format"] != override_map["format"]))
        keep_format_free_keys(base);
    std::optional<std::string> message;
    for (const auto& [key, value] : override_map.items()) {
        // A list or other non-map value skips the merge and replaces the inherited destination.
        // When the merge gives a message, the destination stays as it was but the other keys still
        // apply.
        if (key == "destination" && value.is_object() && base.contains("destination")) {
            if (auto problem = override_destination(base, value)) message = std::move(problem);
            continue;
        }
        base[key] = value;
    }
    return message;
}

std::vector<std::string> read_output_list(std::vector<OutputMap>& inherited,
                                          const nlohmann::ordered_json& value) {
    std::vector<std::string> messages;
    if (value.is_array()) {
        if (value.empty()) {
            messages.push_back(
                "`output` is an empty list; give at least one output, or remove it to use the inherited one");
            return messages;
        }
        std::vector<OutputMap> replaced;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_object()) {
                messages.push_back(fmt::format("`output` entry {} must be a map", i + 1));
                continue;
            }
            // A list item starts afresh: the inherited defaults don't reach it.
            OutputMap output = builtin_default_output();
            if (auto message = apply_output_overrides(output, value[i]))
                messages.push_back(std::move(*message));
            replaced.push_back(std::move(output));
        }
        // The loop goes on past a bad entry so that one call reports them all; the swap waits
        // until there are no messages.
        if (messages.empty()) inherited = std::move(replaced);
        return messages;
    }
    if (!value.is_object()) {
        messages.push_back("`output` must be a map or a list of maps");
        return messages;
    }
    OutputMap* target = nullptr;
    // A `name` that isn't a string counts as no name, so the override can still reach a lone
    // inherited output.
    if (value.contains("name") && value["name"].is_string()) {
        const std::string name = value["name"].get<std::string>();
        for (OutputMap& output : inherited) {
            if (output.contains("name") && output["name"] == name) {
                target = &output;
                break;
            }
        }
        // A lone output without a name takes the given one, since `name` is copied with the other
        // keys. One that already has a different name doesn't match, so an override can't rename
        // it.
        if (!target && inherited.size() == 1 &&
            !(inherited[0].contains("name") && inherited[0]["name"].is_string()))
            target = &inherited[0];
        if (!target) {
            std::vector<std::string> names;
            for (const OutputMap& output : inherited) {
                if (output.contains("name") && output["name"].is_string())
                    names.push_back(fmt::format("`{}`", output["name"].get<std::string>()));
            }
            const std::string suffix =
                names.empty() ? "" : fmt::format(" (they're {})", fmt::join(names, ", "));
            messages.push_back(fmt::format(
                "no inherited output is named `{}`{}; override the full `output:` list to add one", name,
                suffix));
            return messages;
        }
    } else if (inherited.size() == 1) {
        target = &inherited[0];
    } else {
        messages.push_back(
            fmt::format("this overrides `output` with no `name:`, but it inherits {} outputs, so it's "
                        "unclear which one to "
                        "change; give the `name:` of the output to change, or override the full list",
                        inherited.size()));
        return messages;
    }
    if (auto message = apply_output_overrides(*target, value)) messages.push_back(std::move(*message));
    return messages;
}

// Later layers win, so the innermost folder has the last word on a key, and a folder that changes
// the format also drops the options set by the layers before it.
OutputMap inherited_output(const std::optional<OutputMap>& default_output,
                           const std::vector<const FolderConfig*>& folders,
                           std::vector<std::string>& messages) {
    OutputMap output = builtin_default_output();
    if (default_output) {
        if (auto message = apply_output_overrides(output, *default_output))
            messages.push_back(std::move(*message));
    }
    for (const FolderConfig* folder : folders) {
        if (!folder->output || !folder->output->is_object()) continue;
        if (auto message = apply_output_overrides(output, *folder->output))
            messages.push_back(std::move(*message));
    }
    return output;
}

// Folders come outermost first, so the walk from the back finds the innermost one.
std::optional<ProfileOrigin> default_profile_origin(const std::vector<const FolderConfig*>& folders,
                                                    const Project& project) {
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if ((*folder)->profile)
            return ProfileOrigin{(*folder)->profile_line, "kiv_project.yml", "`+profile`"};
    }
    if (project.default_profile)
        return ProfileOrigin{project.default_profile_line, "kiv_project.yml", "`default_profile`"};
    return std::nullopt;
}

// The layers stay separate and unmerged, each with its own origin.
std::vector<MetaLayer> meta_layers(const Project& project, const std::vector<const FolderConfig*>& folders) {
    std::vector<MetaLayer> layers;
    if (project.meta.is_object() && !project.meta.empty())
        layers.push_back({"kiv_project.yml", "meta", project.meta});
    for (const FolderConfig* folder : folders) {
        if (folder->meta) layers.push_back(*folder->meta);
    }
    return layers;
}

}  // namespace kiv
