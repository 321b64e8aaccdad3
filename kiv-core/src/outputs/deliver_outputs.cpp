/*
 * Sends the files or message of one finished output to each of its destinations and records what
 * became of each. For every destination the profile is looked up, its settings are rendered, the
 * remote paths are claimed against other Bindings of the run, and the delivery goes either to the
 * built-in local code or through a plugin. Results gather in the `OutputState`: a record per
 * destination, the place each file went, and a note when it stayed in the target folder. A failed
 * destination doesn't keep the later ones from being tried, and the failures are joined into one
 * error at the end.
 */
#include "kiv-core/src/outputs/deliver_outputs.h"
#include "kiv-core/src/outputs/local_destination_path.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-protocol/src/delivery/local_delivery.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/options/option_validation.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kept_in_target = "; the output is still in target/";

// What one destination's delivery gave: where the output went, or why nothing was sent.
struct Delivered {
    // Holds one entry for each request that succeeded, so files sent together share a single
    // entry.
    std::vector<std::string> locations;
    // Local delivery leaves this at 1; the plugin path replaces it with the plugin's own count.
    std::uint32_t attempts = 1;
};

// Paths go on the wire as UTF-8 text; what isn't becomes the replacement character.
std::string utf8_path(const fs::path& path) {
    std::string text = path.string();
    return text::is_valid_utf8(text) ? text : text::to_utf8_lossy(text);
}

const Profile* destination_profile(const Profiles& profiles, std::string_view name) {
    auto found = profiles.destinations.find(std::string(name));
    return found == profiles.destinations.end() ? nullptr : &found->second;
}

RunResult<Delivered> delivery_failure(std::string message) {
    return run_failure(DiagnosticCode::delivery_failed, std::move(message));
}

// The folder a `local` destination writes below: its profile's `root` (relative to the project
// folder) when it has one, else the project folder itself.
void mark_delivered(std::vector<WrittenOutputFile>& files, std::size_t index, const std::string& location) {
    // The first destination to take a file sets its location, and later ones leave it as it is.
    // The deliveries list still names them all.
    if (!files[index].delivered_to) files[index].delivered_to = location;
}

void emit_delivered(const BindingState& state, const std::string& location, Clock::time_point started) {
    emit_step(state.context.sink, StepLevel::debug, "Delivered", location, Clock::now() - started);
}

// Stops at the first file that fails. Files before it stay delivered and marked, although the
// caller then records the whole destination as failed.
RunResult<Delivered> deliver_locally(BindingState& state, std::size_t position,
                                     const ResolvedDestination& destination,
                                     const nlohmann::ordered_json& settings,
                                     const std::vector<DeliveryFile>& files) {
    auto problems =
        validate_options(PluginKind::destination, "local", delivery_option_fields(), destination.options);
    if (!problems.empty())
        return delivery_failure(
            fmt::format("destination `{}`: {}", destination.profile, fmt::join(problems, "; ")));
    auto parsed =
        parse_delivery_options(DeliveryOptions{}, destination.options, nlohmann::ordered_json::object(), {});
    if (!parsed) return delivery_failure(parsed.error().message);
    const ResolvedFolder base = local_base(project_folder_of(*state.context.project), settings);
    auto& written = state.outputs[position].files;
    Delivered delivered;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto started = Clock::now();
        if (!files[i].remote_path)
            return delivery_failure("the local destination needs `output.destination.path`");
        auto target = local_target(base, *files[i].remote_path);
        if (!target)
            return delivery_failure(
                local_path_refused(*files[i].remote_path, base.folder, destination.profile));
        const auto& temp_dir = parsed->options.temp_dir;
        // Checked anew for each file, since the answer depends on that file's target as well as on
        // the base folder.
        if (temp_dir && !local_temp_dir_inside(base, *target, *temp_dir))
            return delivery_failure(local_temp_dir_refused(*temp_dir, base.folder, destination.profile));
        // `written` and `files` run in step, because `delivery_files` makes one element for each
        // written file in the same order. The source is the original path, not the UTF-8 text made
        // for the wire, which may have lost bytes.
        auto outcome = deliver_local(written[i].path, target->string(), parsed->options);
        if (auto* failure = std::get_if<DeliveryFailure>(&outcome))
            return std::unexpected(
                local_delivery_error(relative_slash_path(project_folder(state), *target), *failure));
        // The location comes from the name the delivery reports back, not from the target that was
        // asked for.
        std::string location =
            relative_slash_path(project_folder(state), std::get<DeliveryDone>(outcome).name);
        emit_delivered(state, location, started);
        mark_delivered(written, i, location);
        delivered.locations.push_back(std::move(location));
    }
    return delivered;
}

// Takes one of three ways, chosen by the output's format and the plugin's capabilities: a message,
// a refusal because the plugin takes messages only, or files. Each way that ends without a failed
// request hands the plugin back with `release_output_plugin`.
RunResult<Delivered> deliver_through_plugin(BindingState& state, std::size_t position,
                                            const ResolvedDestination& destination, const std::string& type,
                                            const nlohmann::ordered_json& connection,
                                            const std::vector<DeliveryFile>& files) {
    const Output& output = binding_outputs(state)[position];
    OutputState& result = state.outputs[position];
    auto found = plugin_context(state, PluginId{PluginKind::destination, type});
    if (!found) return delivery_failure(found.error().message);
    auto plugin = output_plugin(state, *found);
    if (!plugin) return delivery_failure(fmt_plugin_error(plugin.error()));
    // After a failed request the plugin is dropped, not closed politely: that ends it.
    Delivered delivered;
    // All three conditions are needed. A message output whose plugin lacks the `message`
    // capability goes on below and is sent as files, unless the plugin takes messages only.
    if (output.format == "message" && has_capability(*plugin, "message") && result.message) {
        auto started = Clock::now();
        DeliveryMessage message{result.message->title, result.message->text, std::nullopt,
                                result.files.empty() ? std::string() : utf8_path(result.files.front().path)};
        auto sent = deliver_message(*plugin, std::move(message), attachment_files(destination.attach, state),
                                    connection, destination.options);
        if (!sent) return std::unexpected(plugin_delivery_error(type, sent.error()));
        delivered.attempts = plugin->delivery_attempts;
        emit_delivered(state, *sent, started);
        // Only the first file is marked, as it is the one whose path went along with the message.
        if (!result.files.empty()) mark_delivered(result.files, 0, *sent);
        delivered.locations.push_back(std::move(*sent));
        release_output_plugin(state, std::move(*plugin));
        return delivered;
    }
    if (has_capability(*plugin, "message_only")) {
        // No delivery was asked of the plugin yet, so it is handed back here even though this
        // destination fails.
        release_output_plugin(state, std::move(*plugin));
        return delivery_failure(
            fmt::format("`{}` only takes messages, but this output is `{}`; deliver the file elsewhere and "
                        "link it from a message",
                        type, output.format));
    }
    // Three files go out as one group of three if the plugin can take several, or else as three
    // groups of one. A single file goes alone either way, and with no files the loop doesn't run.
    const bool together = files.size() >= 2 && has_capability(*plugin, "multi_file");
    for (std::size_t first = 0; first < files.size(); first += together ? files.size() : 1) {
        const std::size_t count = together ? files.size() : 1;
        auto started = Clock::now();
        std::vector<DeliveryFile> group(files.begin() + first, files.begin() + first + count);
        auto sent = deliver_files(*plugin, std::move(group), connection, destination.options);
        if (!sent) return std::unexpected(plugin_delivery_error(type, sent.error()));
        // Keeps the highest count of any group, not the sum: groups that took 1, 3 and 2 attempts
        // give 3.
        delivered.attempts = std::max(delivered.attempts, plugin->delivery_attempts);
        emit_delivered(state, *sent, started);
        // Files of a group share the one location the plugin returned for it.
        for (std::size_t i = first; i < first + count; ++i) mark_delivered(result.files, i, *sent);
        delivered.locations.push_back(std::move(*sent));
    }
    release_output_plugin(state, std::move(*plugin));
    return delivered;
}

// The settings the plugin gets: `env_var()` and other templates rendered.
base::Result<nlohmann::ordered_json> rendered_settings(const BindingState& state,
                                                       const ProfileTarget& entry) {
    // The pool, its resolver and the render function can each be absent; the settings are then
    // passed on just as the profile has them.
    if (state.pool && state.pool->resolver && state.pool->resolver->render_settings)
        return state.pool->resolver->render_settings(ConnectionEntry{entry.type, entry.settings});
    return entry.settings;
}

// Claims every remote path of the files for this Binding; the first conflict fails.
RunResult<void> claim_paths(const BindingState& state, const ResolvedDestination& destination,
                            const ProfileTarget& entry, const std::vector<DeliveryFile>& files) {
    // Files without a remote path claim nothing, as there is no path to compare.
    for (const auto& file : files) {
        if (!file.remote_path) continue;
        // Local targets are claimed by the file they write, whichever profile names the folder.
        std::string owner = destination.profile, path = *file.remote_path;
        if (entry.type == "local") {
            auto target =
                local_target(local_base(project_folder_of(*state.context.project), entry.settings), path);
            if (!target) continue;  // refused when it is delivered
            owner = "local";
            path = target->string();
        }
        // A value here is the label of the Binding that holds the path already. Claims made for
        // earlier files of this output aren't taken back when a later one conflicts.
        if (auto other = claim_delivery_path(state.context.shared, owner, path, binding_label(state.context)))
            return run_failure(
                DiagnosticCode::delivery_failed,
                fmt::format("`{}` delivers to `{}` on destination `{}` in this run too; Bindings "
                            "running at once (`threads:`) need different paths (put the Set or a "
                            "var in the path)",
                            *other, *file.remote_path, destination.profile));
    }
    return {};
}

RunResult<Delivered> deliver_to(BindingState& state, std::size_t position,
                                const ResolvedDestination& destination, const ProfileTarget& entry) {
    auto settings = rendered_settings(state, entry);
    if (!settings) return delivery_failure(settings.error().message);
    auto files = delivery_files(state.outputs[position].files, destination);
    // Claiming comes before any sending, so a conflict on the last file stops the first one from
    // going out too.
    if (auto claimed = claim_paths(state, destination, entry, files); !claimed)
        return std::unexpected(claimed.error());
    // Local delivery gets the entry's own settings, the same ones `claim_paths` used, so both work
    // out the same target file.
    if (entry.type == "local") return deliver_locally(state, position, destination, entry.settings, files);
    return deliver_through_plugin(state, position, destination, entry.type, *settings, files);
}

// A failure that names no code of its own counts as a failed delivery.
RunError recoded(RunError error) {
    // `plugin_delivery_error` leaves `run_failed` in place when the plugin sent no code, and this
    // is where it is replaced. Other codes pass unchanged.
    if (error.code == ErrorCode(DiagnosticCode::run_failed)) error.code = DiagnosticCode::delivery_failed;
    return error;
}

}  // namespace

std::vector<DeliveryFile> delivery_files(const std::vector<WrittenOutputFile>& files,
                                         const ResolvedDestination& destination) {
    std::vector<DeliveryFile> delivery;
    for (const auto& file : files) {
        DeliveryFile element{utf8_path(file.path), std::nullopt};
        if (destination.path) {
            // A single file takes the destination path as it stands, name included. With several
            // files only the folder part is used and each keeps its own name:
            // `reports/june/all.csv` with the files `a.csv` and `b.csv` gives `reports/june/a.csv`
            // and `reports/june/b.csv`. A path without a separator leaves just the file name.
            if (files.size() == 1) {
                element.remote_path = *destination.path;
            } else {
                auto cut = destination.path->find_last_of("/\\");
                std::string name = file.path.filename().string();
                element.remote_path =
                    cut == std::string::npos ? name : destination.path->substr(0, cut + 1) + name;
            }
        }
        delivery.push_back(std::move(element));
    }
    return delivery;
}

std::vector<DeliveryFile> attachment_files(const std::vector<std::string>& attach,
                                           const BindingState& state) {
    std::vector<DeliveryFile> attachments;
    const auto& outputs = binding_outputs(state);
    for (const auto& name : attach) {
        auto found = std::ranges::find_if(outputs, [&](const Output& output) { return output.name == name; });
        // A name that matches no output, or an output without a state yet, is passed over without
        // an error.
        if (found == outputs.end()) continue;
        auto index = static_cast<std::size_t>(found - outputs.begin());
        if (index >= state.outputs.size()) continue;
        for (const auto& file : state.outputs[index].files)
            attachments.push_back(DeliveryFile{utf8_path(file.path), std::nullopt});
    }
    return attachments;
}

RunError local_delivery_error(std::string_view target, const DeliveryFailure& failure) {
    RunError error{fmt::format("delivery to {} failed: {}{}", target, failure.message, kept_in_target),
                   DiagnosticCode::delivery_failed};
    // An existing target file gets a code of its own, so it can be told from other failed
    // deliveries.
    if (failure.already_exists) error.code = PluginErrorCode{"local/file-exists", ErrorKind::delivery};
    return error;
}

RunError plugin_delivery_error(std::string_view type, const PluginError& error) {
    RunError failure{
        fmt::format("delivery through `{}` failed: {}{}", type, fmt_plugin_error(error), kept_in_target),
        DiagnosticCode::run_failed};
    // Only an error sent by the plugin itself can carry a code; its kind is optional and passed on
    // when present.
    if (const auto* remote = error.as<plugin_errors::Remote>(); remote && remote->code)
        failure.code = plugin_error_code(
            *remote->code, remote->kind ? std::optional<std::string_view>(*remote->kind) : std::nullopt);
    return failure;
}

RunResult<void> deliver_outputs(BindingState& state, std::size_t position) {
    // `at` throws for a position out of range, while later helpers index with the same position
    // unchecked.
    OutputState& output = state.outputs.at(position);
    if (output.destinations.empty()) {
        output.delivery_note = "no destination declared; output stays in target/";
        emit_step(state.context.sink, StepLevel::debug, "Kept",
                  fmt::format("no destination declared: output stays in {}",
                              relative_slash_path(project_folder(state), state.context.run_folder)));
        return {};
    }
    // An output with destinations but no files ends as a success here, with neither a record nor a
    // note.
    if (output.files.empty()) return {};
    const Profiles& profiles = state.context.project->profiles;
    std::vector<RunError> failures;
    std::vector<std::string> notes;
    for (const auto& destination : output.destinations) {
        const Profile* profile = destination_profile(profiles, destination.profile);
        // The record starts out as "failed", and only a delivery that succeeds or a profile that
        // delivers nowhere changes that, so the error branches needn't set it.
        Delivery record{
            destination.profile, std::nullopt, chosen_target(profiles, profile), "failed", {}, {}, {}, {}};
        auto found = find_profile(profiles, ProfileRole::destination, destination.profile);
        if (auto* entry = std::get_if<ProfileEntryFound>(&found)) record.type = entry->entry->type;
        RunResult<Delivered> delivered;
        // Checked before each destination: after a stop the remaining ones aren't contacted, but
        // each still gets a record with the stop error.
        if (state.context.request->stop.stopped()) {
            delivered = std::unexpected(stop_error(state.context.request->stop));
        } else if (std::holds_alternative<ProfileNotFound>(found)) {
            delivered = delivery_failure(
                fmt::format("destination profile `{}` isn't in profiles.yml", destination.profile));
        } else if (std::holds_alternative<ProfileNoEntry>(found)) {
            delivered =
                run_failure(DiagnosticCode::missing_target_entry,
                            select_profile_target(profiles, ProfileRole::destination, destination.profile));
        } else if (std::holds_alternative<ProfileDeliversNowhere>(found)) {
            std::string note = fmt::format(
                "destination `{}`: `{}` delivers nowhere (`deliver: false`); output stays in target/",
                destination.profile, record.target);
            emit_step(state.context.sink, StepLevel::info, "Kept", note);
            notes.push_back(std::move(note));
            record.status = "not_delivered";
            output.deliveries.push_back(std::move(record));
            // The record is already stored, so the shared code below must be skipped or it would
            // be added twice.
            continue;
        } else {
            // The branches above have dealt with the other outcomes; `std::get` would throw if the
            // lookup held anything but a found entry.
            delivered = deliver_to(state, position, destination, *std::get<ProfileEntryFound>(found).entry);
        }
        if (delivered) {
            record.status = "delivered";
            record.location = fmt::format("{}", fmt::join(delivered->locations, ", "));
            // A count is recorded only if a delivery had to be repeated.
            if (delivered->attempts >= 2) record.attempts = delivered->attempts;
        } else {
            RunError failure = recoded(delivered.error());
            record.error = failure.message;
            record.error_code = failure.code;
            failures.push_back(std::move(failure));
        }
        output.deliveries.push_back(std::move(record));
    }
    const bool any_delivered = std::ranges::any_of(
        output.files, [](const WrittenOutputFile& file) { return file.delivered_to.has_value(); });
    // The note says that the output stayed behind, so it is left out once any destination has
    // taken a file.
    if (!any_delivered && !notes.empty()) output.delivery_note = fmt::format("{}", fmt::join(notes, "; "));
    if (failures.empty()) return {};
    // With a sole destination its error is passed on untouched. Otherwise a summary such as "1 of
    // 3 destinations failed: ..." is returned with the code of the first failure, even though the
    // other two may have succeeded.
    if (failures.size() == 1 && output.destinations.size() == 1) return std::unexpected(failures.front());
    std::vector<std::string> messages;
    for (const auto& failure : failures) messages.push_back(failure.message);
    return std::unexpected(RunError{fmt::format("{} of {} destinations failed: {}", failures.size(),
                                                output.destinations.size(), fmt::join(messages, "; ")),
                                    failures.front().code});
}

}  // namespace kiv
