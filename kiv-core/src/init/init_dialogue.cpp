/*
 * Leads a new user from an empty setup to a saved connection, optional destinations and an
 * optional starter project. Each plugin is installed before its questions, because the
 * installation gives the fields to ask for. Profiles are saved as soon as they are answered, so a
 * later failure or end of input leaves the earlier ones in place. The source's answers go on as a
 * SourceContext for the destinations to offer again, while a StarterProject gathers profile and
 * package names for the last step.
 */
#include "kiv-core/src/init/init_dialogue.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/init/field_prompts.h"
#include "kiv-core/src/init/plugin_choices.h"
#include "kiv-core/src/init/profile_writer.h"
#include "kiv-core/src/init/project_name.h"
#include "kiv-core/src/init/starter_project.h"
#include "lib/term/write.h"
#include "lib/text/ascii.h"

namespace kiv {

namespace {

// Holds references only, so what run_init_dialogue was given must outlive it. It bundles what the
// steps share.
struct Dialogue {
    const term::PromptStreams& streams;
    const std::filesystem::path& profiles_file;
    const PluginInstaller& installer;
    const InitNotices& notices;

    void say(std::string_view text) const { term::write_text(streams.errors, text); }

    base::Result<void> save(ProfileKind kind, const std::string& profile, const std::string& target,
                            const PluginChoice& choice, const FieldAnswers& answers) const {
        if (auto saved = save_profile(profiles_file, kind, profile, target, choice.plugin.name, answers);
            !saved)
            return saved;
        // Reached only once the profile is written, so the user is never told of a save that
        // failed.
        notices.saved(fmt::format("profile `{}` to {}", profile, profiles_file.string()));
        return {};
    }
};

// Anything other than these two counts as no, so a mistyped answer creates no files.
bool means_yes(std::string_view answer) {
    return text::equals_ascii_lower(answer, "y") || text::equals_ascii_lower(answer, "yes");
}

// The destinations chosen, each installed, asked for and saved in the order typed; gives them
// and their packages for the starter project.
base::Result<void> set_up_destinations(const Dialogue& dialogue, const Index& index,
                                       const std::string& target, const SourceContext& source,
                                       StarterProject& starter) {
    const std::vector<PluginChoice> choices = plugin_choices(index, PluginKind::destination);
    // A registry without destinations skips this step silently, unlike one without sources, which
    // ends the dialogue.
    if (choices.empty()) return {};
    dialogue.say(
        "\nWhere should reports be delivered? A copy always stays in target/.\n"
        "Pick any number (e.g. 1,3), or press Enter for none.\n");
    // The last argument allows several picks, or none; the source question passes false. With none
    // the loop below does nothing and the dialogue goes on.
    auto chosen = prompt_plugin_choice(dialogue.streams, "Destinations", choices, true);
    if (!chosen) return std::unexpected(chosen.error());
    // Each destination is finished before the next begins. If the second fails, the first is
    // already installed and saved.
    for (const PluginChoice& destination : *chosen) {
        auto fields = install_plugin_for_init(destination.package, destination.plugin, dialogue.installer);
        if (!fields) return std::unexpected(fields.error());
        const std::string& plugin = destination.plugin.name;
        auto profile = term::prompt_line(dialogue.streams, fmt::format("Profile name for `{}`", plugin),
                                         fmt::format("{}_out", plugin));
        if (!profile) return std::unexpected(profile.error());
        dialogue.say(fmt::format("\nConnection details for `{}`.\n\n", plugin));
        // Passing `source` is what lets a field shared with the source's plugin offer the value
        // already typed.
        auto answers = prompt_connection_fields(dialogue.streams, *profile, *fields, source);
        if (!answers) return std::unexpected(answers.error());
        if (auto saved = dialogue.save(ProfileKind::destination, *profile, target, destination, *answers);
            !saved)
            return saved;
        // Noted only after the save, so the starter project refers to no profile that wasn't
        // written.
        starter.destinations.push_back({plugin, *profile});
        starter.plugins.push_back(destination.package.name);
    }
    return {};
}

// Takes the starter project by value, since it still has to fill in the name, which is known only
// once the directory is.
base::Result<void> offer_starter_project(const Dialogue& dialogue, StarterProject starter) {
    auto wanted = term::prompt_line(dialogue.streams, "\nCreate a starter project now? (y/n)", "y");
    if (!wanted) return std::unexpected(wanted.error());
    if (!means_yes(*wanted)) {
        dialogue.notices.next("run `kiv new <dir>` when you want a project");
        return {};
    }
    auto dir = term::prompt_line(dialogue.streams, "Project directory", "my_reports");
    if (!dir) return std::unexpected(dir.error());
    starter.name = project_name_from_dir(*dir);
    auto written = write_starter_project(*dir, starter);
    if (!written) return std::unexpected(written.error());
    // write_starter_project gives the files it wrote, and their number goes into the notice.
    dialogue.notices.created(fmt::format("{} ({} files)", *dir, written->size()));
    dialogue.notices.next(fmt::format("cd {} && kiv run", *dir));
    return {};
}

}  // namespace

base::Result<void> run_init_dialogue(const term::PromptStreams& streams, const Index& index,
                                     const std::filesystem::path& profiles_file,
                                     const PluginInstaller& installer, const InitNotices& notices) {
    const Dialogue dialogue{streams, profiles_file, installer, notices};
    dialogue.say(
        "Welcome to KIV. This sets up a connection, installs its plugin and can start a project.\n\n");
    const std::vector<PluginChoice> sources = plugin_choices(index, PluginKind::source);
    if (sources.empty()) return base::fail("the plugin registry lists no sources");
    dialogue.say("Which database do you want to report from?\n");
    auto chosen = prompt_plugin_choice(streams, "Source (number or name)", sources, false);
    if (!chosen) return std::unexpected(chosen.error());
    // Refers into `chosen`, which must stay alive and unchanged to the end of the function.
    // front() needs at least one element, so a single choice must give one.
    const PluginChoice& source = chosen->front();
    auto fields = install_plugin_for_init(source.package, source.plugin, installer);
    if (!fields) return std::unexpected(fields.error());

    auto profile = term::prompt_line(streams, "Name for this connection profile", "warehouse");
    if (!profile) return std::unexpected(profile.error());
    auto target = term::prompt_line(streams, "Target (environment) name", "dev");
    if (!target) return std::unexpected(target.error());
    dialogue.say(fmt::format("\nConnection details for `{}`.\n", source.plugin.name));
    dialogue.say("Secrets default to an env_var() reference; type a value to store it instead.\n\n");
    // No context, because no connection comes before this one; its defaults are env_var()
    // references and declared values.
    auto answers = prompt_connection_fields(streams, *profile, *fields, std::nullopt);
    if (!answers) return std::unexpected(answers.error());
    // Must come before the answers are moved into the context below, or an emptied set would be
    // saved.
    if (auto saved = dialogue.save(ProfileKind::connection, *profile, *target, source, *answers); !saved)
        return saved;

    // The name and the destinations start empty: offer_starter_project sets the first and
    // set_up_destinations adds the others. The source's package is listed from the start, so the
    // project has it even when no destination is picked.
    StarterProject starter{{}, *profile, {}, {source.package.name}};
    const SourceContext context{source.plugin.name, *profile, std::move(*answers)};
    // The same target name goes to every destination, so the user is asked for it once.
    if (auto destinations = set_up_destinations(dialogue, index, *target, context, starter); !destinations)
        return destinations;
    return offer_starter_project(dialogue, std::move(starter));
}

}  // namespace kiv
