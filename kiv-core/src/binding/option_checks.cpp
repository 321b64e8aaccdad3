/*
 * Gathers the options a project gives its format and destination plugins and turns what the
 * plugins find wrong into diagnostics. The queue groups options by plugin and then by distinct
 * option set, so one answer serves the places that share a set; beside it, a map of deliveries by
 * destination plugin feeds the rules on `attach:` and message-only destinations. Both are filled
 * completely before any plugin starts, because the plugin groups hold pointers into them. Each
 * group then goes through start, handshake, attach rules and option questions, and its process is
 * released for reuse or closed.
 */
#include "kiv-core/src/binding/option_checks.h"

#include <fmt/format.h>

#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/manifest/binding_resolution.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-protocol/src/delivery/delivery_options.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/idle_plugins.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/plugin_error.h"
#include "kiv-protocol/src/options/option_validation.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// One output delivered to one destination, for the rules that depend on the destination
// plugin's capabilities.
struct AttachUse {
    // Carries the destination profile, so that an error about the delivery names the destination
    // it concerns.
    OptionPlace place;
    std::string format;
    // True when the destination lists at least one entry under `attach:`.
    bool attaches = false;
};

// Both members are filled side by side: a destination plugin that has options in the queue has its
// deliveries in `attach_uses` under the same name.
struct QueuedChecks {
    OptionCheckQueue queue;
    std::map<std::string, std::vector<AttachUse>> attach_uses;  // by destination plugin name
};

// The plugin behind a destination profile on the run's target; none when the profile delivers
// nowhere there, has no entry for it or isn't declared.
std::optional<std::string> destination_plugin(const Project& project, const std::string& profile) {
    const ProfileLookup found = find_profile(project.profiles, ProfileRole::destination, profile);
    if (const auto* entry = std::get_if<ProfileEntryFound>(&found)) return entry->entry->type;
    return std::nullopt;
}

// Queues the options of one Set's outputs and destinations. A destination without a plugin on the
// run's target is left out of both the option checks and the attach rules.
void queue_binding(const Project& project, const Report& report, const Set& binding, QueuedChecks& checks) {
    const OptionPlace output_place{report_set_label(report.name, binding.name), report.file, std::nullopt};
    const ConnectionPlan* plan = binding_plan(binding);
    std::size_t number = 0;
    for (const Output& output : binding.outputs) {
        // A `message` output has no format options queued, but its destinations below are still
        // checked.
        if (output.format != "message")
            queue_option_check(checks.queue, PluginKind::format, output.format, output.options, output_place);
        for (const Destination& destination : output.destinations) {
            // The number runs on across the outputs of the Set and also counts destinations that
            // are skipped below: two outputs with two and one destinations use 0, 1 and 2.
            // Counting per output, or after the skip, would pair a destination with another one's
            // place in the plan.
            const std::string profile = destination_profile(plan, number++, destination);
            const std::optional<std::string> plugin = destination_plugin(project, profile);
            if (!plugin) continue;
            OptionPlace place = output_place;
            place.destination = profile;
            queue_option_check(checks.queue, PluginKind::destination, *plugin, destination.options, place);
            // Recorded even without `attach:`, since the message-only rule needs the format of
            // each delivery.
            checks.attach_uses[*plugin].push_back(
                AttachUse{place, output.format, !destination.attach.empty()});
        }
    }
}

QueuedChecks queue_project_options(const Project& project) {
    QueuedChecks checks;
    // Project-wide options come first, so where an output repeats the same set, the
    // `format_options` place heads that set's list of places. Anything but an object, such as
    // null, queues nothing.
    if (project.format_options.is_object()) {
        for (const auto& [format, options] : project.format_options.items()) {
            queue_option_check(
                checks.queue, PluginKind::format, format, options,
                OptionPlace{fmt::format("`format_options.{}`", format), "kiv_project.yml", {}});
        }
    }
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) queue_binding(project, report, binding, checks);
    }
    return checks;
}

// Repeats each error at each place that gave the set: two errors for a set used in three places
// make six diagnostics, so that every report concerned shows its own.
void push_errors_for_places(Diagnostics& diagnostics, const OptionSet& set,
                            const std::vector<std::string>& errors) {
    for (const OptionPlace& place : set.places) {
        for (const std::string& error : errors) push_option_error(diagnostics, place, error);
    }
}

// The counterpart of check_attach_rules and ask_plugin for `local`, which has no process to ask:
// it takes files only, so any `attach:` is an error, and its options are validated here against
// the delivery option fields.
void check_local_options(const std::map<std::string, OptionSet>& sets, const std::vector<AttachUse>& uses,
                         Diagnostics& diagnostics) {
    for (const AttachUse& use : uses) {
        if (use.attaches)
            push_option_error(
                diagnostics, use.place,
                "`attach:` needs a destination that takes messages and files, but `local` takes "
                "files only");
    }
    for (const auto& [text, set] : sets) {
        push_errors_for_places(
            diagnostics, set,
            validate_options(PluginKind::destination, "local", delivery_option_fields(), set.options));
    }
}

// Applies the rules that depend on what the plugin announced it can take, with at most one error
// per delivery. A plugin that has `message` without `message_only` takes both kinds and passes.
void check_attach_rules(const PluginProcess& process, const std::string& name,
                        const std::vector<AttachUse>& uses, Diagnostics& diagnostics) {
    const bool message_only = has_capability(process, "message_only");
    for (const AttachUse& use : uses) {
        if (use.format != "message" && message_only) {
            push_option_error(
                diagnostics, use.place,
                fmt::format("`{}` only takes messages, but this output is `{}`; deliver the file to a "
                            "file destination (s3, sftp, a Databricks Volume...) and link it from a "
                            "message output with `outputs.<name>.location`",
                            name, use.format));
            // A file sent to a message-only destination is reported once: its `attach:` would fail
            // for the same reason.
            continue;
        }
        if (!use.attaches) continue;
        if (message_only) {
            push_option_error(
                diagnostics, use.place,
                fmt::format("`attach:` needs a destination that takes files, but `{}` only takes "
                            "messages; deliver the files elsewhere and link them with "
                            "`outputs.<name>.location`",
                            name));
        } else if (!has_capability(process, "message")) {
            push_option_error(
                diagnostics, use.place,
                fmt::format(
                    "`attach:` needs a destination that takes messages and files, but `{}` takes files only",
                    name));
        }
    }
}

// False when a question went unanswered: the plugin is then in no state to serve anyone else.
bool ask_plugin(PluginProcess& process, PluginKind kind, const std::string& name,
                const std::map<std::string, OptionSet>& sets, Diagnostics& diagnostics) {
    const std::string_view kind_word = plugin_kind_text(kind);
    // A plugin without the `validate` capability is not asked. The user is warned when there was
    // something to check: `{}` counts as no options, while a value that isn't an object counts as
    // some.
    if (!has_capability(process, "validate")) {
        const bool gives_options = std::any_of(sets.begin(), sets.end(), [](const auto& entry) {
            return !entry.second.options.is_object() || !entry.second.options.empty();
        });
        if (gives_options) {
            push_warning(
                diagnostics, DiagnosticCode::options_unchecked, std::nullopt, std::nullopt,
                fmt::format("{} `{}` {} predates option checks, so its options weren't checked; run `kiv "
                            "plugin update {}/{}`",
                            kind_word, name, hello_info(process).version, kind_word, name));
        }
        // No question was left unanswered, so the process can still be reused.
        return true;
    }
    for (const auto& [text, set] : sets) {
        auto errors = validate_options_remote(process, set.options);
        if (!errors) {
            push_warning(diagnostics, DiagnosticCode::options_unchecked, std::nullopt, std::nullopt,
                         fmt::format("{} `{}` failed to check its options: {}", kind_word, name,
                                     fmt_plugin_error(errors.error())));
            // The remaining sets are not asked, while errors already pushed for earlier sets stay.
            return false;
        }
        push_errors_for_places(diagnostics, set, *errors);
    }
    return true;
}

void report_missing_plugin(PluginKind kind, const std::string& name,
                           const std::map<std::string, OptionSet>& sets, const std::string& error,
                           bool lenient, Diagnostics& diagnostics) {
    // One diagnostic stands for the whole plugin, placed at the first place of the first set in
    // key order. Both exist because queue_option_check creates a set and adds its place in the
    // same call.
    const OptionPlace& first = sets.begin()->second.places.front();
    const std::string prefix = first.label + ": ";
    const std::string_view kind_word = plugin_kind_text(kind);
    if (lenient) {
        push_warning(diagnostics, DiagnosticCode::options_unchecked, first.file, std::nullopt,
                     fmt::format("{}{} `{}`'s options weren't checked: {}", prefix, kind_word, name, error));
    } else {
        push_error(
            diagnostics, DiagnosticCode::plugin_not_found, first.file, std::nullopt,
            fmt::format("{}{} `{}` has no plugin to check it against: {}", prefix, kind_word, name, error));
    }
}

// One plugin and what it is asked, with the plugin started: none for the local destination,
// which kiv checks itself, and none when no plugin was found for it.
struct PluginGroup {
    PluginKind kind;
    // This pointer and the two below refer to the queued checks, which must outlive the group and
    // stay unchanged.
    const std::string* name;
    const std::map<std::string, OptionSet>* sets;
    const std::vector<AttachUse>* uses;
    // Holds a failure until start_plugin_group has looked the plugin up.
    base::Result<PluginExecutable> found = base::fail(std::string());
    // Set once the plugin was found, even if starting it failed; that error is reported later by
    // check_plugin_group.
    std::optional<PluginResult<StartedPlugin>> started;

    bool is_local() const { return kind == PluginKind::destination && *name == "local"; }
};

void start_plugin_group(const Project& project, PluginGroup& group) {
    if (group.is_local()) return;
    group.found = find_project_plugin(project, PluginId{group.kind, *group.name});
    if (group.found)
        group.started.emplace(start_handshake(group.found->executable, group.found->plugin,
                                              discard_plugin_log(), project.project_folder));
}

void check_plugin_group(const Project& project, PluginGroup& group, bool lenient, Diagnostics& diagnostics,
                        IdlePlugins* keep) {
    const PluginKind kind = group.kind;
    const std::string& name = *group.name;
    const auto& sets = *group.sets;
    // Must come before the test of `found`, which still holds its initial failure for `local` and
    // would report a missing plugin.
    if (group.is_local()) {
        check_local_options(sets, *group.uses, diagnostics);
        return;
    }
    if (!group.found) {
        report_missing_plugin(kind, name, sets, group.found.error().message, lenient, diagnostics);
        return;
    }
    // Has a value here, since start_plugin_group sets it whenever the plugin was found. The
    // process is moved out below, so a group can be checked once.
    PluginResult<StartedPlugin>& started = *group.started;
    auto process = started ? finish_handshake(std::move(*started))
                           : PluginResult<PluginProcess>(std::unexpected(std::move(started.error())));
    if (!process) {
        // A plugin that was found but didn't start or finish its handshake gives a warning,
        // whether or not `lenient` is set.
        push_warning(diagnostics, DiagnosticCode::options_unchecked, std::nullopt, std::nullopt,
                     fmt::format("can't check the options of {} `{}`: {}", plugin_kind_text(kind), name,
                                 fmt_plugin_error(process.error())));
        return;
    }
    // Needs the finished handshake, which brings the capabilities.
    if (kind == PluginKind::destination) check_attach_rules(*process, name, *group.uses, diagnostics);
    if (ask_plugin(*process, kind, name, sets, diagnostics))
        release_plugin(keep, std::move(*process), project.project_folder);
    else
        close_plugin(std::move(*process));
}

}  // namespace

void queue_option_check(OptionCheckQueue& queue, PluginKind kind, const std::string& name,
                        const Json& options, const OptionPlace& place) {
    // Invalid UTF-8 is replaced in the key, because the default handler would throw. The key
    // serves for grouping; the options themselves are kept as given.
    OptionSet& set = queue[{kind, name}][options.dump(-1, ' ', false, Json::error_handler_t::replace)];
    if (set.places.empty()) set.options = options;
    set.places.push_back(place);
}

void push_option_error(Diagnostics& diagnostics, const OptionPlace& place, const std::string& message) {
    if (!place.destination) {
        push_error(diagnostics, DiagnosticCode::invalid_output_option, place.file, std::nullopt,
                   fmt::format("{}: {}", place.label, message));
        return;
    }
    push_error(diagnostics, DiagnosticCode::invalid_destination_option, place.file, std::nullopt,
               fmt::format("{}: destination `{}`: {}", place.label, *place.destination, message));
}

void check_plugin_options(const Project& project, bool lenient, Diagnostics& diagnostics, IdlePlugins* keep) {
    // Static, since groups keep a pointer to it after the loop that creates them.
    static const std::vector<AttachUse> no_uses;
    const QueuedChecks checks = queue_project_options(project);
    std::vector<PluginGroup> groups;
    for (const auto& [key, sets] : checks.queue) {
        const auto& [kind, name] = key;
        auto uses = checks.attach_uses.find(name);
        // A format plugin may share its name with a destination plugin, so the kind is tested too.
        // Both branches are const lvalues, so the reference binds to the stored vector and not to
        // a temporary copy.
        const std::vector<AttachUse>& attach_uses =
            kind == PluginKind::destination && uses != checks.attach_uses.end() ? uses->second : no_uses;
        groups.push_back(PluginGroup{kind, &name, &sets, &attach_uses});
    }
    // Every plugin is started before the first is waited for, so that they start at once; they
    // are asked, and their findings listed, in the queue's order as before.
    for (PluginGroup& group : groups) start_plugin_group(project, group);
    for (PluginGroup& group : groups) check_plugin_group(project, group, lenient, diagnostics, keep);
}

}  // namespace kiv
