/*
 * Checks the load from end to end: when it gives up without a project, when it carries on despite
 * errors, in which order its later steps run, and what the finished project keeps. Problems in
 * kiv_project.yml itself leave `result.project` empty, whereas broken report files are reported
 * and a project still comes back. The order is seen through a `LoaderServices` whose hooks do no
 * real work but write down their names, along with counts that show what had been done before
 * them.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

TEST(LoadPipeline, NoProjectFileGivesOneFindingAndNoProject) {
    // The second round puts a folder where the file should be, which has to count as a missing
    // file and give the same finding.
    for (bool as_folder : {false, true}) {
        TempProject p;
        if (as_folder) p.folder("kiv_project.yml");
        LoadResult result = p.load();
        EXPECT_FALSE(result.project);
        EXPECT_EQ(p.findings(result),
                  "error[project-file-missing]: kiv_project.yml: no kiv_project.yml found in $TMP/project");
    }
}

TEST(LoadPipeline, UnusableProjectFileStopsTheLoad) {
    struct Case {
        std::string text;
        std::string findings;
    };
    const Case cases[] = {
        {"- a\n- b\n", "error[invalid-project]: kiv_project.yml: kiv_project.yml must be a map"},
        {"", "error[invalid-project]: kiv_project.yml: kiv_project.yml must be a map"},
        {"name: [unclosed\n",
         "error[yaml-syntax]: kiv_project.yml:2: invalid YAML: did not find expected ',' or ']' while "
         "parsing a flow sequence"},
        {"name: caf\xe9\n",
         "error[io-error]: kiv_project.yml: cannot read file: stream did not contain valid UTF-8"},
        // `name` stops the load only after every other key is checked.
        {"meta: 3\nbogus: 1\n",
         "error[missing-field]: kiv_project.yml: missing required field `name`\n"
         "error[invalid-field]: kiv_project.yml:1: `meta` must be a map\n"
         "error[unknown-key]: kiv_project.yml:2: unknown key `bogus`"},
        {"name: '  '\n", "error[invalid-field]: kiv_project.yml:1: `name` must be a non-empty string"},
    };
    for (const Case& c : cases) {
        TempProject p;
        p.file("kiv_project.yml", c.text);
        LoadResult result = p.load();
        EXPECT_FALSE(result.project) << c.text;
        EXPECT_EQ(p.findings(result), c.findings) << c.text;
    }
}

TEST(LoadPipeline, BrokenReportFilesStillGiveAProject) {
    TempProject p;
    // Three different failures: YAML that doesn't parse, an empty `name`, and a report file lying
    // directly in reports/ with no folder to take its name from.
    p.file("kiv_project.yml", "name: shop\n")
        .file("reports/a/a.yml", "queries: [x\n")
        .file("reports/b/b.yml", "queries: []\nname: ''\n")
        .file("reports/c.yml", "queries: []\n");
    LoadResult result = p.load();
    // An empty `name` in kiv_project.yml ends the load without a project; in a report file it must
    // not.
    ASSERT_TRUE(result.project);
    EXPECT_EQ(result.project->name, "shop");
    EXPECT_EQ(
        p.findings(result),
        "error[yaml-syntax]: reports/a/a.yml:2: invalid YAML: did not find expected ',' or ']' while parsing "
        "a flow sequence\n"
        "error[invalid-field]: reports/b/b.yml:2: `name` must be a non-empty string\n"
        "error[missing-field]: reports/c.yml: a report outside a report folder needs an explicit `name:`");
}

// Steps of the later readers, recorded in the order they run, with what the load had done by then.
class RecordingServices : public LoaderServices {
  public:
    // Mutable because the hooks that add to it are const.
    mutable std::vector<std::string> calls;

    // The number of files shows that the project folder was walked before this step.
    void read_dependencies(LoadContext& c) const override {
        calls.push_back("read_dependencies walked=" + std::to_string(c.walk.project_files.size()));
    }
    void check_package_names(LoadContext&) const override { calls.push_back("check_package_names"); }
    // The number of fragments shows that the report files were parsed before this step.
    void read_sources(LoadContext& c) const override {
        calls.push_back("read_sources fragments=" + std::to_string(c.documents.report_fragments.size()));
    }
    void read_sets(LoadContext&) const override { calls.push_back("read_sets"); }
    void index_sql_files(LoadContext&) const override { calls.push_back("index_sql_files"); }
    void compile_reports(LoadContext& c) const override {
        calls.push_back("compile_reports");
        // A profile that a report names, twice: checked once against profiles.yml.
        for (int i = 0; i < 2; ++i)
            note_connection_profile(c.profile_refs, "warehouse", std::filesystem::path("reports/r/r.yml"), 3);
        // The same warning is pushed twice, with equal code, file, line and text; the findings
        // must show it once.
        push_warning(c.diagnostics, DiagnosticCode::unused_query, std::filesystem::path("reports/r/r.yml"), 4,
                     "same");
        push_warning(c.diagnostics, DiagnosticCode::unused_query, std::filesystem::path("reports/r/r.yml"), 4,
                     "same");
    }
    void add_unmanaged_reports(LoadContext&) const override { calls.push_back("add_unmanaged_reports"); }
    void check_template_references(LoadContext&) const override {
        calls.push_back("check_template_references");
    }
    void plan_connections(LoadContext&) const override { calls.push_back("plan_connections"); }
    // Records how many diagnostics are held when this step starts.
    void check_plugins(LoadContext& c) const override {
        calls.push_back("check_plugins profile_checked=" + std::to_string(c.diagnostics.size()));
    }
    void read_schedules(LoadContext&) const override { calls.push_back("read_schedules"); }
    void check_template_files(LoadContext&) const override { calls.push_back("check_template_files"); }
};

TEST(LoadPipeline, LaterStepsRunInOrderAndTheirProfilesAreChecked) {
    TempProject p;
    p.file("kiv_project.yml", "name: shop\n")
        .file("profiles.yml", "connections: {}\n")
        .file("reports/r/r.yml", "queries: [q]\n")
        .file("reports/r/q.sql", "select 1\n");
    // As the hooks merely record, `r` is never compiled here, and the expected findings come from
    // what `compile_reports` adds by hand. That is also why `q`, which has no connection, isn't
    // reported.
    RecordingServices services;
    LoadResult result = p.load({}, services);
    ASSERT_TRUE(result.project);
    // The full list is compared, so a step that is added, dropped or moved must be changed here as
    // well. The walk counts 3 although the test writes four files.
    EXPECT_EQ(lines(services.calls),
              lines({"read_dependencies walked=3", "check_package_names", "read_sources fragments=1",
                     "read_sets", "index_sql_files", "compile_reports", "add_unmanaged_reports",
                     "check_template_references", "plan_connections", "check_plugins profile_checked=2",
                     "read_schedules", "check_template_files"}));
    // `warehouse` was noted twice at the same place and gives one error, because `connections:` is
    // empty.
    EXPECT_EQ(p.findings(result),
              "error[unknown-profile]: reports/r/r.yml:3: connection profile `warehouse` isn't defined under "
              "`connections:` in $TMP/project/profiles.yml\n"
              "warning[unused-query]: reports/r/r.yml:4: same");
}

TEST(LoadPipeline, ProjectKeepsWhereItsFoldersAreAndTheWalkLists) {
    TempProject p;
    // There is no profiles.yml in this project, so the location of the profiles falls back to the
    // `.kiv` folder in the home directory.
    p.file("kiv_project.yml", "name: shop\nformat_options: {csv: {delimiter: ';'}}\n")
        .file("macros/util.sql", "")
        .file("reports/sales/eu/eu.yml", "queries: []\n")
        .file("lookups/regions.csv", "a\n");
    LoadResult result = p.load();
    ASSERT_TRUE(result.project);
    const Project& project = *result.project;
    EXPECT_EQ(project.project_folder, p.root());
    EXPECT_EQ(project.target_folder.path, p.root() / "target");
    EXPECT_EQ(project.target_folder.source, TargetPathSource::default_path);
    EXPECT_EQ(project.profiles.location().folder, p.home() / ".kiv");
    // `origin` keeps the short form with `~`, while `folder` is the resolved path.
    EXPECT_EQ(project.profiles.location().origin, "~/.kiv");
    EXPECT_EQ(project.format_options.dump(), R"({"csv":{"delimiter":";"}})");
    EXPECT_EQ(project.macro_files, std::vector<std::string>{"macros/util.sql"});
    // `sales` has no file of its own, just the folder `eu`, and is still listed, ahead of its
    // subfolder.
    EXPECT_EQ(project.report_folders, (std::vector<std::vector<std::string>>{{"sales"}, {"sales", "eu"}}));
    // Sorted by path and not in the order written: lookups/regions.csv was created last and comes
    // second.
    EXPECT_EQ(project.project_files,
              (std::vector<std::string>{"kiv_project.yml", "lookups/regions.csv", "macros/util.sql",
                                        "reports/sales/eu/eu.yml"}));
}

}  // namespace
}  // namespace kiv::testing
