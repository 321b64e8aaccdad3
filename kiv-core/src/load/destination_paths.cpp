/*
 * Reports destinations whose path or `temp_dir` doesn't fit the base folder of their `local`
 * profile. The base is worked out first, then the path is judged against it, then the temp folder.
 * Paths, profiles, roots and temp folders that hold a template are left alone, as their values
 * aren't known until rendering. It reads the outputs on each `Set`, so the reports must be
 * compiled before.
 */
#include "kiv-core/src/load/destination_paths.h"

#include <set>
#include <tuple>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/outputs/local_destination_path.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/render/templated_value.h"

namespace kiv {
namespace {

// The folder a `local` entry delivers into; none when it isn't local or its `root` is known
// only once rendered.
std::optional<ResolvedFolder> known_local_base(const LoadContext& context, const std::string& profile) {
    auto found = find_profile(context.project.profiles, ProfileRole::destination, profile);
    const auto* entry = std::get_if<ProfileEntryFound>(&found);
    if (entry == nullptr || entry->entry->type != "local") return std::nullopt;
    const auto& settings = entry->entry->settings;
    auto root = settings.find("root");
    // Only a template stops the check here; a missing `root` or one that isn't a string is left
    // for `local_base` to deal with.
    if (root != settings.end() && root->is_string() && holds_template(root->get_ref<const std::string&>()))
        return std::nullopt;
    return local_base(project_folder_of(context.project), settings);
}

// Why the run would refuse the destination's path or its `temp_dir`, when it would.
std::optional<std::string> local_destination_problem(const ResolvedFolder& base,
                                                     const Destination& destination) {
    // Needs `destination.path` to be set, which the caller has checked. The temp folder is judged
    // only against an accepted target, so a destination yields one problem at most.
    auto target = local_target(base, *destination.path);
    if (!target) return local_path_refused(*destination.path, base.folder, destination.profile);
    auto temp_dir = destination.options.find("temp_dir");
    if (temp_dir == destination.options.end() || !temp_dir->is_string()) return std::nullopt;
    const auto& folder = temp_dir->get_ref<const std::string&>();
    if (holds_template(folder) || local_temp_dir_inside(base, *target, folder)) return std::nullopt;
    return local_temp_dir_refused(folder, base.folder, destination.profile);
}

}  // namespace

void check_local_destination_paths(LoadContext& context) {
    // Sets share their report's outputs: each report, profile and path is judged once.
    std::set<std::tuple<std::string, std::string, std::string>> judged;
    for (const Report& report : context.project.reports) {
        for (const Set& set : report.sets) {
            for (const Output& output : set.outputs) {
                for (const Destination& destination : output.destinations) {
                    if (!destination.path || holds_template(*destination.path) ||
                        holds_template(destination.profile))
                        continue;
                    // Recorded before the profile lookup, so a repeat costs no second lookup
                    // either. Two Sets of one report that share a path and profile give one
                    // finding, while another report with the same pair gets its own.
                    if (!judged.emplace(report.name, destination.profile, *destination.path).second) continue;
                    auto base = known_local_base(context, destination.profile);
                    if (!base) continue;
                    if (auto problem = local_destination_problem(*base, destination))
                        push_error(context.diagnostics, DiagnosticCode::invalid_field, report.file,
                                   std::nullopt, std::move(*problem));
                }
            }
        }
    }
}

}  // namespace kiv
