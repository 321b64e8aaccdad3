// `kiv new`: the starter project written by the executable, the project name taken from the
// folder as typed, the refusal of a folder that isn't empty, and the status lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kiv-core/src/init/schema_header.h"
#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv::SchemaKind;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Builds the whole expected `kiv_project.yml`. The schema line comes from the program's own
// function, so a change there doesn't break these tests, while the rest is spelled out. Name and
// profile go in as given: a caller that expects quotes passes them as part of the text.
std::string project_file(const std::string& name, const std::string& profile) {
    return kiv::schema_header_line(SchemaKind::project) + "name: " + name +
           "\n# Connection under `connections:` in ~/.kiv/profiles.yml for reports that don't name one.\n"
           "default_profile: " +
           profile + "\n";
}

// The plugins are written in the order given and without quoting, so the tests fix both the order
// and the quotes.
std::string dependencies_file(const std::vector<std::string>& plugins) {
    std::string text = kiv::schema_header_line(SchemaKind::dependencies) +
                       "# Plugin packages this project needs. `kiv deps` installs them.\nplugins:\n";
    for (const std::string& plugin : plugins) text += "  - " + plugin + "\n";
    return text;
}

TEST(NewProject, WritesTheEightStarterFilesAndTellsWhatsNext) {
    SampleFolder root;
    const std::string dir = root.path() + "/my_reports";
    auto r = run_kiv({"new", dir});
    // An assertion, because comparing the files makes no sense when the project wasn't written.
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The status words are right-aligned to 10 columns and followed by two spaces. The count of 8
    // matches the files read below, so a new starter file changes this line as well.
    EXPECT_EQ(r.out, "   Created  " + dir + " (8 files)\n      Next  cd " + dir + " && kiv run\n");
    EXPECT_EQ(r.err, "");

    // No options are given: the name comes from the folder, the profile defaults to `warehouse`
    // and the database plugin to `duckdb`.
    EXPECT_EQ(root.read("my_reports/kiv_project.yml"), project_file("my_reports", "warehouse"));
    EXPECT_EQ(root.read("my_reports/dependencies.yml"), dependencies_file({"duckdb", "csv"}));
    EXPECT_EQ(root.read("my_reports/reports/examples/hello/hello.yml"),
              kiv::schema_header_line(SchemaKind::report) +
                  "# A managed report: its queries, and (optionally) output and Sets.\n"
                  "queries:\n"
                  "  - {query: hello, tab_name: Hello}\n");
    EXPECT_EQ(
        root.read("my_reports/reports/examples/hello/hello.sql"),
        "-- Jinja works everywhere: run.*, var(), env_var() and your macros.\n"
        "select '{{ run.report }}' as report, '{{ run.date }}' as run_date, 'Hello from KIV' as message\n");
    // Only the start and the end of this file are fixed; the text between may change without
    // touching the test.
    EXPECT_TRUE(
        root.read("my_reports/timings.yml").starts_with(kiv::schema_header_line(SchemaKind::timings)));
    EXPECT_TRUE(root.read("my_reports/timings.yml").ends_with("#   timing: month_start\n"));
    // Git doesn't track empty folders, so an empty file keeps `macros` and `templates` in a
    // repository.
    EXPECT_EQ(root.read("my_reports/macros/.gitkeep"), "");
    EXPECT_EQ(root.read("my_reports/templates/.gitkeep"), "");
    EXPECT_EQ(root.read("my_reports/.gitignore"), "target/\nlogs/\nkiv_deps/\n");
}

TEST(NewProject, TheProfileAndPluginOptionsAndTheirOldName) {
    SampleFolder root;
    // `--type` chooses the first plugin and `--profile` only the connection's name; `csv` is added
    // for the starter report.
    ASSERT_EQ(run_kiv({"new", root.path() + "/a", "--profile", "pg_main", "--type", "postgres"}).code, 0);
    EXPECT_EQ(root.read("a/kiv_project.yml"), project_file("a", "pg_main"));
    EXPECT_EQ(root.read("a/dependencies.yml"), dependencies_file({"postgres", "csv"}));

    // `--source` is the old name of `--type` and has to give the same result.
    ASSERT_EQ(run_kiv({"new", root.path() + "/b", "--source", "sqlite"}).code, 0);
    EXPECT_EQ(root.read("b/dependencies.yml"), dependencies_file({"sqlite", "csv"}));

    // The format the starter report writes is listed once.
    ASSERT_EQ(run_kiv({"new", root.path() + "/c", "--type", "csv"}).code, 0);
    EXPECT_EQ(root.read("c/dependencies.yml"), dependencies_file({"csv"}));

    // A name that would read back as other YAML is refused before anything is written.
    auto refused = run_kiv({"new", root.path() + "/d", "--profile", "a: b"});
    // `default_profile: a: b` isn't a plain text value in YAML. Names that look like numbers are
    // quoted instead, as the next test shows.
    EXPECT_EQ(refused.code, 1);
    EXPECT_FALSE(root.exists("d/kiv_project.yml"));
}

TEST(NewProject, NamesThatYamlWouldReadAsNumbersAreQuoted) {
    SampleFolder root;
    // The three values reach the files by different ways: the folder name as project name, the
    // profile and the plugin. `1e3` has no look of an integer but is a number in YAML too.
    auto r = run_kiv({"new", "2024", "--profile", "123", "--type", "1e3"}, {.working_folder = root.path()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(root.read("2024/kiv_project.yml"), project_file("\"2024\"", "\"123\""));
    EXPECT_EQ(root.read("2024/dependencies.yml"), dependencies_file({"\"1e3\"", "csv"}));
    // The project loads: its name and profile are the texts typed.
    auto listed =
        run_kiv({"ls", "--project-dir", root.path() + "/2024"}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(listed.code, 0) << listed.out << listed.err;
    EXPECT_TRUE(listed.out.starts_with("REPORT")) << listed.out;
}

TEST(NewProject, TheProjectNameComesFromTheFolderAsTyped) {
    struct Case {
        std::string typed;  // relative to the working folder
        std::string name;
    };
    // Letters from A to Z become lower case, and other characters outside letters and digits
    // become one underscore each, without merging: `+ -` gives three. `Ü` takes two bytes in UTF-8
    // but gives a single underscore. Only the last folder counts, and a slash at the end is
    // ignored.
    const Case cases[] = {
        {"Sales Reports-2024", "sales_reports_2024"},
        {"nested/Q3.Finance/", "q3_finance"},
        {"+ -", "___"},
        {"Überblick", "_berblick"},
    };
    for (const Case& c : cases) {
        SampleFolder root;
        auto r = run_kiv({"new", c.typed}, {.working_folder = root.path()});
        ASSERT_EQ(r.code, 0) << c.typed << r.out;
        // The status line repeats the path exactly as typed, including the slash at the end.
        EXPECT_TRUE(r.out.starts_with("   Created  " + c.typed + " (8 files)\n")) << r.out;
        EXPECT_EQ(root.read(fs::path(c.typed) / "kiv_project.yml"), project_file(c.name, "warehouse"))
            << c.typed;
    }

    // `.` has no last component: the default name, in the empty working folder itself.
    SampleFolder here;
    auto dot = run_kiv({"new", "."}, {.working_folder = here.path()});
    ASSERT_EQ(dot.code, 0) << dot.out;
    EXPECT_EQ(dot.out, "   Created  . (8 files)\n      Next  cd . && kiv run\n");
    EXPECT_EQ(here.read("kiv_project.yml"), project_file("my_reports", "warehouse"));
}

TEST(NewProject, AFolderThatIsntEmptyIsRefusedAndLeftAlone) {
    SampleFolder root;
    // A hidden file alone is enough to make the folder count as not empty.
    root.file("taken/.hidden", "keep");
    auto r = run_kiv({"new", root.path() + "/taken"});
    EXPECT_EQ(r.code, 1);
    // The refusal is a status line on standard output, unlike the errors of `kiv ls`, which go to
    // standard error.
    EXPECT_EQ(r.out, "     Error  " + root.path() + "/taken already exists and isn't empty\n");
    EXPECT_EQ(root.read("taken/.hidden"), "keep");
    EXPECT_FALSE(root.exists("taken/kiv_project.yml"));

    // An existing empty folder is fine; a file in the folder's place is the system's refusal.
    fs::create_directories(root.root() / "empty");
    EXPECT_EQ(run_kiv({"new", root.path() + "/empty"}).code, 0);
    root.file("plain", "x");
    auto file = run_kiv({"new", root.path() + "/plain"});
    EXPECT_EQ(file.code, 1);
    // The text is the system's own message for a path that runs through a plain file.
    EXPECT_EQ(file.out, "     Error  Not a directory\n");

    // Under the quiet level the status lines are left out; the error still shows.
    EXPECT_EQ(run_kiv({"-q", "new", root.path() + "/quiet"}).out, "");
}

}  // namespace
