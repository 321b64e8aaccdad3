// One sample project with every kind of project file, loaded with every step, against one golden
// description of what the load built and found.

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/project/schedule.h"
#include "kiv-core/src/project/source.h"
#include "kiv-core/src/render/query_lists.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/tests/temp_project.h"
#include "lib/os/read_file.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// Holds both the sample project and its golden text, so a change to one usually calls for a change
// to the other.
const fs::path fixtures = fs::path(KIV_SOURCE_DIR) / "kiv-core/tests/load/fixtures";

// An absent value prints as `-` while an empty string prints as nothing, so the golden text tells
// the two apart. A value that is itself `-` would look absent.
std::string optional_text(const std::optional<std::string>& text) { return text ? *text : "-"; }

// Collects the description line by line. It knows the temporary root, because that path can differ
// from run to run and must not reach the text that is compared with the golden file.
class Description {
  public:
    explicit Description(std::string root) : root_(std::move(root)) {}

    // Indents by two spaces per level, so depth 3 gives six spaces, and ends the line itself;
    // callers pass text without a newline. A negative depth would turn into a huge count in the
    // cast.
    void line(int depth, const std::string& text) {
        std::string shown = text;
        // Each search starts again from the beginning and ends once the root is gone. That needs a
        // root that is not empty and not a part of `$TMP`: an empty one would be found at position
        // 0 forever.
        for (std::size_t at; (at = shown.find(root_)) != std::string::npos;)
            shown.replace(at, root_.size(), "$TMP");
        out_ += std::string(static_cast<std::size_t>(depth) * 2, ' ') + shown + "\n";
    }
    const std::string& text() const { return out_; }

  private:
    std::string root_;
    std::string out_;
};

void describe_profiles(Description& d, const Profiles& profiles) {
    // The roles are listed by hand, which fixes the order in the text: connection profiles first,
    // then destination profiles.
    for (const ProfileRole role : {ProfileRole::connection, ProfileRole::destination}) {
        for (const auto& [name, profile] : profiles.of(role)) {
            std::vector<std::string> targets;
            for (const auto& [target, entry] : profile.targets)
                targets.push_back(fmt::format("{}: {} {}", target, entry.type, entry.settings.dump()));
            d.line(1, fmt::format("{} profile {} (default target {}): {}", profile_role_word(role), name,
                                  optional_text(profile.target), fmt::join(targets, "; ")));
        }
    }
}

// The index is the output's position in its Set, counted from 0, and serves only to form the
// label.
void describe_output(Description& d, const Output& output, std::size_t index) {
    // An output without a query list shows `*`, while a list that is present but empty shows
    // nothing after `queries`.
    d.line(3, fmt::format("{} format {} queries {} options {}", output_label(output, index), output.format,
                          output.queries ? fmt::format("{}", fmt::join(*output.queries, ", ")) : "*",
                          output.options.dump()));
    for (const Destination& destination : output.destinations) {
        d.line(4, fmt::format("destination {} path {} options {}", destination.profile,
                              optional_text(destination.path), destination.options.dump()));
    }
}

void describe_set(Description& d, const Set& set) {
    // The word in parentheses tells where the profile was chosen, so the golden text also catches
    // a right profile taken from the wrong place.
    d.line(2, fmt::format("Binding {} profile {} ({}) locale {} vars {}", optional_text(set.name),
                          optional_text(set.profile), set.profile_origin ? set.profile_origin->label : "-",
                          optional_text(set.locale), set.vars.dump()));
    std::vector<std::string> queries;
    // A query that has no tab is marked as setup, so `(setup)` here follows from the missing tab
    // and not from a flag of its own.
    for (const Query& query : set.queries) queries.push_back(query.name + (query.tab ? "" : " (setup)"));
    d.line(3, fmt::format("queries {}", fmt::join(queries, ", ")));
    // Connections are optional, and a Set without them gets no line at all. Query profiles and
    // dependencies go through the distinct_ helpers, but destination profiles are listed one for
    // one, so repeats stay visible.
    if (set.connections) {
        const std::vector<std::string> dependencies = distinct_query_dependencies(set.connections->queries);
        std::vector<std::string> destinations;
        for (const auto& profile : set.connections->destination_profiles)
            destinations.push_back(optional_text(profile));
        d.line(3, fmt::format("connections {} destinations {} reads {}",
                              fmt::join(distinct_query_profiles(set.connections->queries), ", "),
                              fmt::join(destinations, ", "),
                              dependencies.empty() ? "-" : fmt::format("{}", fmt::join(dependencies, ", "))));
    }
    // An empty schedule list leaves the line out instead of printing a bare heading, unlike the
    // queries line above, which is printed even when empty.
    if (!set.schedules.empty()) d.line(3, fmt::format("schedules {}", fmt::join(set.schedules, ", ")));
    for (std::size_t i = 0; i < set.outputs.size(); ++i) describe_output(d, set.outputs[i], i);
}

// Gives `file:line` when the line is known and the file alone otherwise. generic_string keeps
// forward slashes on every platform, so the golden text doesn't depend on the separator.
std::string place(const fs::path& file, const std::optional<std::uint64_t>& line) {
    return line ? fmt::format("{}:{}", file.generic_string(), *line) : file.generic_string();
}

void describe_sources_and_schedules(Description& d, const Project& project) {
    for (const auto& [name, source] : project.sources) {
        std::vector<std::string> tables;
        for (const SourceTable& table : source.tables) tables.push_back(table.name);
        d.line(1, fmt::format("source {} in {} schema {} profile {} tables {}", name,
                              place(source.file, source.line), optional_text(source.schema),
                              optional_text(source.profile), fmt::join(tables, ", ")));
    }
    for (const auto& [name, timing] : project.timings)
        d.line(1, fmt::format("timing {} in {}: {} zone {}", name, place(timing.file, timing.line),
                              timing_keys_json(timing.timing).dump(), optional_text(timing.timing.timezone)));
    // An enabled schedule carries no mark; only a disabled one is labelled. The timing shows
    // twice, as the name it refers to and as the keys it holds, so a wrong lookup of the name
    // would show up in the keys.
    for (const Schedule& schedule : project.schedules) {
        d.line(1, fmt::format("schedule {} in {}{}: report {} set {} select {} timing {} {} zone {} vars {}",
                              schedule.name, place(schedule.file, schedule.line),
                              schedule.enabled ? "" : " (disabled)", optional_text(schedule.report),
                              optional_text(schedule.set), optional_text(schedule.select),
                              optional_text(schedule.timing_name), timing_keys_json(schedule.timing).dump(),
                              optional_text(schedule.timezone), schedule.vars.dump()));
    }
}

void describe_report(Description& d, const Report& report) {
    d.line(0, fmt::format("report {} ({}) file {} folder {} tags {}", report.name,
                          report.managed ? "managed" : "unmanaged", report.file.generic_string(),
                          fmt::join(report.folder, "/"), fmt::join(report.tags, ", ")));
    d.line(1, fmt::format("description {} timezone {} meta {}", optional_text(report.description),
                          optional_text(report.timezone), report.meta.dump()));
    // Only the names of declared variables are printed, so a change in how a definition is parsed
    // would not alter the golden text.
    for (const auto& [name, definition] : report.var_schema)
        d.line(1, fmt::format("declares variable {}", name));
    for (const Query& query : report.queries)
        d.line(1, fmt::format("query {} {} profile {}", query.name, query.sql_file,
                              optional_text(query.profile)));
    for (const Set& set : report.sets) describe_set(d, set);
}

// Walks the project from its own settings down to its reports. The order of these calls is the
// order of the golden text, so moving a section means regenerating that file. The root is needed
// only for masking.
std::string describe(const Project& project, const std::string& root) {
    Description d(root);
    d.line(0, fmt::format("project {} timezone {} vars {}", project.name, optional_text(project.timezone),
                          project.vars.dump()));
    for (const std::string& setting : setting_lines(project.settings)) d.line(1, "setting " + setting);
    describe_profiles(d, project.profiles);
    for (const auto& [name, files] : project.sql_files)
        d.line(1, fmt::format("sql {}: {}", name, fmt::join(files, ", ")));
    for (const auto& [name, lookup] : project.lookups)
        d.line(1, fmt::format("lookup {}: {}", name, lookup.file.generic_string()));
    for (const std::string& file : project.macro_files) d.line(1, "macro file " + file);
    for (const auto& [name, set] : project.sets)
        d.line(1, fmt::format("declared Set {} in {} vars {}", name, set.file.generic_string(),
                              set.vars.dump()));
    for (const MacroPackage& package : project.packages) d.line(1, "package " + package.name);
    for (const PluginDependency& dependency : project.plugin_dependencies) {
        std::vector<std::string> files;
        for (const fs::path& file : dependency.files) files.push_back(file.generic_string());
        // A dependency for which fmt_plugin_source gives no text is shown as coming from the
        // registry.
        d.line(1, fmt::format("plugin package {} {} {} from {}", dependency.name,
                              fmt_plugin_source(dependency.source).value_or("the registry"),
                              dependency.requirement, fmt::join(files, ", ")));
    }
    d.line(1, fmt::format("plugin declarations conflict: {}", project.plugin_declarations_conflict));
    for (const PluginUse& use : project.plugin_uses) d.line(1, "plugin use: " + use.used_by);
    describe_sources_and_schedules(d, project);
    for (const Report& report : project.reports) describe_report(d, report);
    return d.text();
}

TEST(WholeProject, TheSampleProjectAsLoaded) {
    TempProject p;
    // Works on a copy, so nothing the load may write ends up among the fixtures in the source
    // tree.
    fs::copy(fixtures / "sample_project", p.root(), fs::copy_options::recursive);
    // Has to happen before the load, so that values for these names in the shell running the test
    // can't change the result.
    p.environment().unset("KIV_SAMPLE_UNSET").unset("KIV_SAMPLE_DB");
    LoadOptions options;
    options.vars["rate"] = "2";
    const LoadResult result = p.load(options);
    // The project is dereferenced below, so the test must stop here when none came back; the
    // findings then say why.
    ASSERT_TRUE(result.project) << p.findings(result);
    // The findings are added after describe has returned, so the `$TMP` replacement in Description
    // does not reach them.
    const std::string found =
        describe(*result.project, p.root().string()) + "findings:\n" + p.findings(result) + "\n";
    // When the golden file can't be read, the failure prints the whole text found, which can be
    // checked and saved as a new golden file.
    const auto golden = os::read_whole_file(fixtures / "sample_project.golden.txt");
    ASSERT_TRUE(golden) << found;
    EXPECT_EQ(found, *golden);
}

}  // namespace
}  // namespace kiv::testing
