/*
 * Flattens the `reports:` tree into a map from folder components to that folder's own "+"
 * settings, and looks up the settings that apply to one folder. Reading walks the tree with an
 * explicit stack and records findings on the way, so a problem in one folder doesn't keep the
 * others from being read. Nothing is merged here: the lookup returns the layers, outermost first,
 * and leaves combining them to the caller. Its pointers lead into the map and hold only as long as
 * the entries there.
 */
#include "kiv-core/src/load/folder_configs.h"
#include "kiv-core/src/config/project_file.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kiv-core/src/load/field_helpers.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/project/value_checks.h"

namespace kiv {
namespace {

// For messages and meta keys: {"sales", "eu"} gives `sales.eu`; the top level gives an empty
// string.
std::string dotted(const std::vector<std::string>& folder) {
    std::string text;
    for (const std::string& part : folder) {
        if (!text.empty()) text += '.';
        text += part;
    }
    return text;
}

// An unknown "+" name counts too, so a folder with nothing but a misspelt `+tag` still gets an
// entry, though an empty one, and is still compared with the folders under reports/.
bool has_plus_keys(const Folder& folder) {
    if (folder.meta || folder.tags || folder.output || folder.profile || folder.schedule || folder.vars ||
        folder.timezone || folder.locale)
        return true;
    return std::any_of(folder.sub_folders.begin(), folder.sub_folders.end(),
                       [](const SubFolder& sub) { return sub.name.starts_with('+'); });
}

// The value of a "+" key that must have one shape; a wrong shape records `invalid-field`.
template <typename T>
std::optional<T> shaped(const Given<T>& value, Diagnostics& diagnostics, std::string_view key,
                        std::string_view expected) {
    if (!value) return std::nullopt;
    // The first test asks whether the key was given, this one whether its value had the expected
    // kind; only a key given with another kind is an error.
    if (value->value) return *value->value;
    push_error(diagnostics, DiagnosticCode::invalid_field, project_file_name, known_line(value->line),
               fmt::format("`{}` must be {}", key, expected));
    return std::nullopt;
}

// The key must have been given, as the value is dereferenced without a test. A value that is no
// string becomes none and is left to the timezone or locale check.
std::optional<std::string> text_or_none(const Given<std::string>& value) {
    if (value->value) return *value->value;
    return std::nullopt;
}

FolderConfig read_plus_keys(const Folder& folder, const std::vector<std::string>& components,
                            Diagnostics& diagnostics) {
    FolderConfig config;
    if (folder.meta) {
        // The layer is named by its place in the file: `reports.+meta` at the top,
        // `reports.sales.eu.+meta` further down.
        const std::string key =
            components.empty() ? "reports.+meta" : fmt::format("reports.{}.+meta", dotted(components));
        nlohmann::ordered_json meta = map_field(folder.meta, diagnostics, project_file_name, "+meta");
        // For a wrong kind, map_field has recorded the finding and returned an empty map; this
        // test keeps that map from becoming a layer.
        if (folder.meta->value) config.meta = MetaLayer{project_file_name, key, std::move(meta)};
    }
    if (auto tags = shaped(folder.tags, diagnostics, "+tags", "a list of strings"))
        config.tags = std::move(*tags);
    config.output = shaped(folder.output, diagnostics, "+output", "a map");
    if (auto profile = shaped(folder.profile, diagnostics, "+profile", "a string")) {
        config.profile = std::move(*profile);
        config.profile_line = known_line(folder.profile->line);
    }
    // Reported whatever its value is, and nothing is kept from it: FolderConfig has no field for a
    // schedule.
    if (folder.schedule) {
        push_error(
            diagnostics, DiagnosticCode::schedule_moved, project_file_name, known_line(folder.schedule->line),
            fmt::format("folder `{}`: `+schedule` is no longer supported; declare schedules in schedules.yml "
                        "as named entries (`name`, `report:`/`select:`, `cron`/`every`/`rrule`, optional "
                        "`vars`)",
                        dotted(components)));
    }
    if (folder.timezone) {
        config.timezone = check_timezone_value(diagnostics, text_or_none(folder.timezone), project_file_name,
                                               known_line(folder.timezone->line), "`+timezone`");
    }
    if (folder.locale) {
        config.locale = check_locale_value(diagnostics, text_or_none(folder.locale), project_file_name,
                                           known_line(folder.locale->line), "`+locale`");
    }
    config.vars = shaped(folder.vars, diagnostics, "+vars", "a map");
    return config;
}

}  // namespace

FolderConfigs read_folder_configs(const FolderConfigNode& reports,
                                  const std::vector<std::vector<std::string>>& report_folders,
                                  ProfileRefs& refs, Diagnostics& diagnostics) {
    FolderConfigs configs;
    const std::set<std::vector<std::string>> existing(report_folders.begin(), report_folders.end());
    struct Pending {
        const FolderConfigNode* node;
        std::vector<std::string> folder;
    };
    // The nodes are pointed to, not copied, so `reports` must stay unchanged during the walk. The
    // last one pushed is visited first: siblings are read in the reverse of their listed order,
    // and their findings are recorded that way.
    std::vector<Pending> stack{{&reports, {}}};
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        const FolderConfigNode& node = *pending.node;
        if (!node.value) {
            push_error(diagnostics, DiagnosticCode::invalid_folder_config, project_file_name,
                       known_line(node.line),
                       fmt::format("folder config for `{}` must be a map", dotted(pending.folder)));
            continue;
        }
        const Folder& folder = *node.value;
        const bool configured = has_plus_keys(folder);
        FolderConfig config;
        if (configured) config = read_plus_keys(folder, pending.folder, diagnostics);
        for (const SubFolder& sub : folder.sub_folders) {
            // A "+" name among the subfolders is reported and never descended into, so it can't
            // turn up as a folder in the result.
            if (sub.name.starts_with('+')) {
                push_error(
                    diagnostics, DiagnosticCode::unknown_key, project_file_name, known_line(sub.line),
                    fmt::format("unknown folder config `{}`; folder config keys are +meta, +tags, +output, "
                                "+profile, +schedule, +vars, +timezone, +locale",
                                sub.name));
                continue;
            }
            std::vector<std::string> child = pending.folder;
            child.push_back(sub.name);
            stack.push_back({&sub.folder, std::move(child)});
        }
        // The subfolders are on the stack by now, so leaving out a folder without settings doesn't
        // cut off those below it: with "+" keys only on `sales.eu`, `sales` gets no entry and
        // `sales.eu` does.
        if (!configured) continue;
        // The top level is reports/ itself and needs no match. Any other folder is compared by its
        // full component list; without a match it gets a warning, and its settings are kept all
        // the same.
        if (!pending.folder.empty() && !existing.contains(pending.folder)) {
            push_warning(diagnostics, DiagnosticCode::unknown_folder, project_file_name,
                         known_line(node.line),
                         fmt::format("folder config for `{}` matches no folder under reports/",
                                     dotted(pending.folder)));
        }
        configs[pending.folder] = std::move(config);
    }
    // Noted only after the walk, so that profiles are recorded in the map's order, a folder before
    // its subfolders, and not in the order of the stack.
    for (const auto& [folder, config] : configs) {
        if (config.profile)
            note_connection_profile(refs, *config.profile, project_file_name, config.profile_line);
    }
    return configs;
}

std::vector<const FolderConfig*> find_folder_configs(const FolderConfigs& configs,
                                                     std::span<const std::string> folder) {
    std::vector<const FolderConfig*> found;
    // Tries every prefix from the empty one up to the folder itself, hence `<=`: for {"sales",
    // "eu"} it looks up {}, {"sales"} and {"sales", "eu"}. Levels without an entry are skipped.
    for (std::size_t length = 0; length <= folder.size(); ++length) {
        std::vector<std::string> prefix(folder.begin(), folder.begin() + static_cast<std::ptrdiff_t>(length));
        if (auto it = configs.find(prefix); it != configs.end()) found.push_back(&it->second);
    }
    return found;
}

}  // namespace kiv
