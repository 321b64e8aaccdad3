/*
 * Checks the starter project both as generated text and as files on disk: starter_files gives the
 * texts for a project description, and write_starter_project puts them into a folder or returns an
 * error. The expected texts are spelled out in full, so a change of wording in the generator has
 * to be made here too. The last test follows the whole path: write the project, save the profiles
 * it names, load both and expect no diagnostics. Tests that touch the disk use a TempFolder of
 * their own; what they share is constant, so their order doesn't matter.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kiv-core/src/init/profile_writer.h"
#include "kiv-core/src/init/project_name.h"
#include "kiv-core/src/init/schema_header.h"
#include "kiv-core/src/init/starter_project.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Ends in a line break, so the expected text of a file continues directly behind it:
// header("report") is the comment line up to "/report.schema.json" and its newline.
std::string header(std::string_view kind) {
    return fmt::format("# yaml-language-server: $schema={}/{}.schema.json\n", KIV_TEST_SCHEMA_PREFIX, kind);
}

// Has no destinations and doesn't name csv, so the expected hello.yml has no output block and the
// expected dependencies.yml shows csv added after duckdb.
const StarterProject new_command_project = {"my_reports", "warehouse", {}, {"duckdb"}};

TEST(StarterProject, WritesTheEightFilesExactly) {
    TempFolder temp;
    const fs::path folder = temp / "my_reports";
    auto written = write_starter_project(folder, new_command_project);
    ASSERT_TRUE(written) << written.error().message;

    // Pairs of a path relative to the folder and the whole text of that file. The order counts,
    // because the returned paths are compared with these by index.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"kiv_project.yml",
         header("project") +
             "name: my_reports\n"
             "# Connection under `connections:` in ~/.kiv/profiles.yml for reports that don't name one.\n"
             "default_profile: warehouse\n"},
        {"dependencies.yml", header("dependencies") +
                                 "# Plugin packages this project needs. `kiv deps` installs them.\n"
                                 "plugins:\n"
                                 "  - duckdb\n"
                                 "  - csv\n"},
        {"reports/examples/hello/hello.yml",
         header("report") + "# A managed report: its queries, and (optionally) output and Sets.\n"
                            "queries:\n"
                            "  - {query: hello, tab_name: Hello}\n"},
        {"reports/examples/hello/hello.sql",
         "-- Jinja works everywhere: run.*, var(), env_var() and your macros.\n"
         "select '{{ run.report }}' as report, '{{ run.date }}' as run_date, 'Hello from KIV' as message\n"},
        {"timings.yml",
         header("timings") +
             "# Named timings: write one once, then use it from any schedule in schedules.yml with\n"
             "# `timing: <name>`. `kiv schedule ls` shows when your schedules fire.\n"
             "#\n"
             "# month_start:\n"
             "#   cron: \"0 6 1 * *\"            # 06:00 on the 1st\n"
             "#   timezone: Australia/Sydney\n"
             "#   except: [\"2027-01-01\"]       # dates to skip\n"
             "#\n"
             "# second_tuesday:\n"
             "#   rrule: \"FREQ=MONTHLY;BYDAY=2TU\"\n"
             "#   at: \"07:00\"\n"
             "#\n"
             "# Then, in schedules.yml:\n"
             "# - name: hello_monthly\n"
             "#   report: hello\n"
             "#   timing: month_start\n"},
        {"macros/.gitkeep", ""},
        {"templates/.gitkeep", ""},
        {".gitignore", "target/\nlogs/\nkiv_deps/\n"},
    };
    // Stops the test on a mismatch, since the loop indexes the returned list by the size of the
    // expected one and would read past the end of a shorter list.
    ASSERT_EQ(written->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*written)[i], folder / expected[i].first);
        EXPECT_EQ(testing::read_file(folder / expected[i].first), expected[i].second) << expected[i].first;
    }
    // The second "#" of the two commented lines with a remark stands in column 34.
    const std::string timings = *testing::read_file(folder / "timings.yml");
    // Both positions are on the same line, so their difference is the number of characters before
    // the remark: 10 for "#   cron: ", 11 for the quoted expression and 12 spaces of padding make
    // 33.
    EXPECT_EQ(timings.find("# 06:00") - timings.find("#   cron"), 33u);
    EXPECT_EQ(timings.find("# dates") - timings.find("#   except"), 33u);
    // The loop looks only at the files it expects; this also catches an extra entry at the top of
    // the folder.
    EXPECT_EQ(testing::entries(folder),
              (std::set<std::string>{".gitignore", "dependencies.yml", "kiv_project.yml", "macros", "reports",
                                     "templates", "timings.yml"}));
}

TEST(StarterProject, DestinationsGetTheOutputBlockWithOptionsByPlugin) {
    // Each destination pairs a plugin with a profile name. The capital in "Slack" matters: it
    // isn't taken for slack, so `other` gets the same path option as s3 instead of a channel and a
    // message. The package list repeats duckdb and slack to show that duplicates collapse.
    const StarterProject project = {"p",
                                    "warehouse",
                                    {{"slack", "slack_out"},
                                     {"s3", "s3_out"},
                                     {"email", "mail"},
                                     {"databricks", "volume"},
                                     {"Slack", "other"}},
                                    {"duckdb", "slack", "s3", "duckdb", "csv", "slack"}};
    // The texts come back without anything being written to disk. Indexes 1 and 2 below rely on
    // the file order: dependencies.yml second, hello.yml third.
    const std::vector<StarterFile> files = starter_files(project);
    EXPECT_EQ(files[2].text,
              header("report") +
                  "# A managed report: its queries, and (optionally) output and Sets.\n"
                  "queries:\n"
                  "  - {query: hello, tab_name: Hello}\n"
                  "\n"
                  "# Delivered in addition to the copy in target/run/, to each destination in turn.\n"
                  "# Adjust the path and options for your destinations.\n"
                  "output:\n"
                  "  destination:\n"
                  "    - profile: slack_out\n"
                  "      channel: \"#reports\"\n"
                  "      message: \"{{ run.report }} for {{ run.date.iso }}\"\n"
                  "    - profile: s3_out\n"
                  "      path: \"reports/{{ run.report }}-{{ run.date.yyyymmdd }}.csv\"\n"
                  "    - profile: mail\n"
                  "      to: reports@example.com\n"
                  "      subject: \"{{ run.report }} {{ run.date.iso }}\"\n"
                  "    - profile: volume\n"
                  "      path: \"/Volumes/<catalog>/<schema>/<volume>/{{ run.report }}-{{ run.date.yyyymmdd "
                  "}}.csv\"\n"
                  "    - profile: other\n"
                  "      path: \"reports/{{ run.report }}-{{ run.date.yyyymmdd }}.csv\"\n");
    // Each package once, at its first place; csv last unless already named.
    EXPECT_EQ(files[1].text, header("dependencies") +
                                 "# Plugin packages this project needs. `kiv deps` installs them.\n"
                                 "plugins:\n  - duckdb\n  - slack\n  - s3\n  - csv\n");
    // With csv as the only package named, it must not be appended a second time.
    EXPECT_EQ(starter_files({"x", "warehouse", {}, {"csv"}})[1].text,
              header("dependencies") +
                  "# Plugin packages this project needs. `kiv deps` installs them.\nplugins:\n  - csv\n");
}

TEST(StarterProject, TheFolderMustBeMissingOrEmpty) {
    TempFolder temp;
    fs::create_directories(temp / "empty");
    EXPECT_TRUE(write_starter_project(temp / "empty", new_command_project));
    // Neither `a` nor `a/b` exists yet, so this passes only if missing parent folders are created
    // as well.
    EXPECT_TRUE(write_starter_project(temp / "a" / "b" / "new", new_command_project));

    // One hidden, empty file is enough for the folder to count as not empty, and the refusal must
    // leave the folder's entries as they were.
    testing::write_file(temp / "hidden" / ".keep", "");
    auto refused = write_starter_project(temp / "hidden", new_command_project);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, (temp / "hidden").string() + " already exists and isn't empty");
    EXPECT_EQ(testing::entries(temp / "hidden"), std::set<std::string>{".keep"});

    // A regular file in the folder's place gives the bare system text, without the path that the
    // message for a non-empty folder has.
    testing::write_file(temp / "file", "x");
    auto not_folder = write_starter_project(temp / "file", new_command_project);
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error().message, "Not a directory");
}

TEST(StarterProject, FailsWhereAFolderCantBeCreated) {
    TempFolder temp;
    // A regular file as the parent makes creation fail for every user; a folder without write
    // permission would not stop root.
    testing::write_file(temp / "file", "x");
    auto failed = write_starter_project(temp / "file" / "p", new_command_project);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "can't create " + (temp / "file" / "p").string() + ": Not a directory");
}

// The names go into the YAML files without quotes, so a name is accepted only if a YAML reader
// would give the same text back.
TEST(StarterProject, RefusesNamesThatWouldReadBackAsOtherYaml) {
    TempFolder temp;
    struct Case {
        StarterProject project;
        std::string message;
    };
    // Builds the full message. The file is given by its bare name, so a destination's profile is
    // reported for hello.yml and not for its path under reports/.
    const auto refusal = [](std::string_view what, std::string_view value, std::string_view file) {
        return fmt::format(
            "the {} `{}` can't be written into {} as it is: it would read back as other YAML; use "
            "letters, digits, `_` and `-`",
            what, value, file);
    };
    // Each value breaks a plain YAML text in its own way: `: ` marks a key, ` #` starts a comment
    // (`db #1` would read as `db`), a line break ends the line, `[` opens a list, quotes are
    // stripped and an empty value reads as null. The last two cases show that package names and
    // destination profiles are checked too. Among the accepted names below, `a#b` and `db:1` pass
    // because no space stands before the `#` or after the `:`.
    const Case cases[] = {
        {{"p", "my: db", {}, {"duckdb"}}, refusal("profile name", "my: db", "kiv_project.yml")},
        {{"p", "db #1", {}, {"duckdb"}}, refusal("profile name", "db #1", "kiv_project.yml")},
        {{"p", "a\nb", {}, {"duckdb"}}, refusal("profile name", "a\nb", "kiv_project.yml")},
        {{"p", "[a", {}, {"duckdb"}}, refusal("profile name", "[a", "kiv_project.yml")},
        {{"p", "'q'", {}, {"duckdb"}}, refusal("profile name", "'q'", "kiv_project.yml")},
        {{"p", "", {}, {"duckdb"}}, refusal("profile name", "", "kiv_project.yml")},
        {{"p", "w", {}, {"duck: db"}}, refusal("plugin package name", "duck: db", "dependencies.yml")},
        {{"p", "w", {{"s3", "out #x"}}, {"duckdb"}}, refusal("profile name", "out #x", "hello.yml")},
    };
    for (const Case& c : cases) {
        auto refused = write_starter_project(temp / "p", c.project);
        ASSERT_FALSE(refused) << c.message;
        EXPECT_EQ(refused.error().message, c.message);
        // The check comes before anything is created, so no half-written project is left. The next
        // case depends on this too, as all of them use the same folder.
        EXPECT_FALSE(fs::exists(temp / "p"));
    }
    // Names that read back as the text they are stand as they are.
    for (const std::string name : {"my-db.prod", "007", "yes", "true", "null", "~", "a#b", "db:1", "é"})
        EXPECT_TRUE(write_starter_project(temp / name, {"p", name, {{"s3", name}}, {"duckdb"}})) << name;
}

TEST(StarterProject, ProjectNameFromTheFoldersLastComponent) {
    // Letters are lowered and each other character becomes one underscore: "work/Sales.v2/" has
    // the last component "Sales.v2" and gives "sales_v2". "--.." gives four underscores, one for
    // each character; the two bytes of "é" give a single one, as does the invalid byte \xff.
    // Trailing slashes and a final "/." are skipped. Where no named component is left, as in "..",
    // "/" or an empty text, the fallback is "my_reports".
    const std::pair<std::string, std::string> cases[] = {
        {"my_reports", "my_reports"},
        {"Sales Reports-2024", "sales_reports_2024"},
        {"work/Sales.v2/", "sales_v2"},
        {"a/b//", "b"},
        {"/abs/Path", "path"},
        {"x/.", "x"},
        {"--..", "____"},
        {"Café", "caf_"},
        {"bad\xff", "bad_"},
        {".", "my_reports"},
        {"./", "my_reports"},
        {"..", "my_reports"},
        {"/", "my_reports"},
        {"", "my_reports"},
    };
    for (const auto& [folder, name] : cases) EXPECT_EQ(project_name_from_dir(folder), name) << folder;
}

TEST(StarterProject, SchemaHeaderLinesDifferOnlyInTheKind) {
    // The expected side includes the line break, so the function has to return a complete line
    // that can be put straight in front of a file's text.
    EXPECT_EQ(schema_header_line(SchemaKind::project), header("project"));
    EXPECT_EQ(schema_header_line(SchemaKind::dependencies), header("dependencies"));
    EXPECT_EQ(schema_header_line(SchemaKind::report), header("report"));
    EXPECT_EQ(schema_header_line(SchemaKind::timings), header("timings"));
}

TEST(StarterProject, LoadsWithTheProfilesInitSaves) {
    TempFolder temp;
    // Points HOME into the temporary folder, so anything looked up under the home folder can't
    // pick up the profiles of whoever runs the test.
    testing::ScopedEnvironment home("HOME", (temp / "home").string());
    // The three profile names must match those saved below, because the generated files refer to
    // them by name.
    const StarterProject project = {
        "p", "warehouse", {{"slack", "slack_out"}, {"s3", "s3_out"}}, {"duckdb", "slack", "s3"}};
    ASSERT_TRUE(write_starter_project(temp / "p", project));
    FieldAnswers connection;
    connection.insert("path", "warehouse.db");
    const fs::path profiles = temp / "profiles" / "profiles.yml";
    // All three calls write to the same file, so each later one has to keep the entries saved
    // before it.
    ASSERT_TRUE(save_profile(profiles, ProfileKind::connection, "warehouse", "dev", "duckdb", connection));
    // The destinations are saved without any answers, and the load below must still report nothing
    // about them.
    ASSERT_TRUE(save_profile(profiles, ProfileKind::destination, "slack_out", "dev", "slack", {}));
    ASSERT_TRUE(save_profile(profiles, ProfileKind::destination, "s3_out", "dev", "s3", {}));

    LoadOptions options;
    options.profiles_dir = temp / "profiles";
    const LoadResult loaded = load_project_with_target(temp / "p", options);
    std::string findings;
    // Joins the messages into one text, so that a failing comparison with "" prints what was found
    // and not just a count.
    for (const Diagnostic& finding : loaded.diagnostics) findings += finding.message + "\n";
    ASSERT_TRUE(loaded.project);
    EXPECT_EQ(findings, "");
    // The one report is the hello example that the starter project brings along.
    EXPECT_EQ(loaded.project->reports.size(), 1u);
}

}  // namespace
}  // namespace kiv
