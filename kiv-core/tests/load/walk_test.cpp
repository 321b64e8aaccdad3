/*
 * Checks which files the project walk lists, how the YAML files among them are classified, and how
 * the load copes with very deep folders, links and bytes that aren't UTF-8. The first tests pass a
 * recorder to the load in place of the usual steps; the load calls it once the walk and the
 * classification are done, and the test reads the recorded lists afterwards. The tests on bad
 * input also compare the findings, because a file or folder that can't be read must not stop the
 * project from loading.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/project_walk.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// What the walk and the classification made of a project.
class WalkRecorder : public EarlySteps {
  public:
    // The overridden step is const, so what it records has to be mutable. Both members are filled
    // during the load and have nothing to show before it.
    mutable ProjectWalk walk;
    mutable std::vector<std::string> documents;

    // Records what is in the context at this point and doesn't call the base step, so no sources
    // are read in these loads. The walk is copied, which lets the test use it after the load has
    // returned.
    void read_sources(LoadContext& c) const override {
        walk = c.walk;
        auto labels = [](const std::vector<ProjectDocument>& list) {
            std::vector<std::string> out;
            for (const auto& d : list) out.push_back(d->file.string());
            return fmt_list(out);
        };
        std::vector<std::string> plugins;
        for (const auto& d : c.documents.plugin_documents) plugins.push_back(d.document->file.string());
        std::vector<std::string> fragments;
        // A fragment is written as file, `=`, report name, a `!` if the file names the report
        // itself, and the folder parts. `mixed.yml=r! folder:` is a report named in its own file
        // outside the report folders, and `reports/orders/extra.yaml=orders folder:/orders` takes
        // its name from the folder.
        for (const auto& f : c.documents.report_fragments) {
            std::string folder;
            for (const auto& part : f.folder) folder += "/" + part;
            fragments.push_back(f.document->file.string() + "=" + f.name + (f.named_explicitly ? "!" : "") +
                                " folder:" + folder);
        }
        // The order of these six lines is fixed: one test compares them as a whole, and another
        // takes the last one as the reports.
        documents = {"plugins: " + fmt_list(plugins),
                     "sources: " + labels(c.documents.sources_documents),
                     "schedules: " + labels(c.documents.schedules_documents),
                     "timings: " + labels(c.documents.timings_documents),
                     "sets: " + labels(c.documents.sets_documents),
                     "reports: " + fmt_list(fragments)};
    }

    static std::string fmt_list(const std::vector<std::string>& items) {
        std::string text;
        for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
        return text;
    }
};

// Tool folders such as target, logs and kiv_deps are skipped at the project root, while
// reports/target is an ordinary report folder. Names that start with a dot are skipped at each
// level tried here, files as well as folders.
TEST(ProjectWalk, SkipsHiddenTargetAndToolFoldersAndSortsByName) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n");
    // Written out of order: the lists come sorted.
    for (const char* path :
         {"reports/zeta/z.sql", "reports/alpha/b.sql", "reports/alpha/a.sql", "reports/Beta/x.sql",
          "reports/target/t.sql", "target/gen.yml", "logs/run.yml", "kiv_deps/pkg/p.yml", ".git/config.yml",
          "reports/.hidden/h.sql", "reports/alpha/.h.sql", "macros/m.sql", "macros/sub/n.sql",
          "lookups/r.csv", "lookups/sub/s.yml", "reports/a.SQL", "x.sql", "notes.txt", "reports/alpha.sql"})
        p.file(path, "");
    WalkRecorder recorder;
    LoadResult result = p.load({}, recorder);
    ASSERT_TRUE(result.project);
    const ProjectWalk& walk = recorder.walk;
    // Entries are sorted by name within each folder, not by the complete path: the folder `alpha`
    // comes before `alpha.sql`, although `.` sorts before `/` when whole paths are compared. Upper
    // case sorts first, so `Beta` precedes `alpha`. `reports/a.SQL` is absent because the ending
    // is compared with case.
    EXPECT_EQ(walk.report_sql_files,
              (std::vector<std::string>{"reports/Beta/x.sql", "reports/alpha/a.sql", "reports/alpha/b.sql",
                                        "reports/alpha.sql", "reports/target/t.sql", "reports/zeta/z.sql"}));
    EXPECT_EQ(walk.macro_files, (std::vector<std::string>{"macros/m.sql", "macros/sub/n.sql"}));
    EXPECT_EQ(walk.lookup_files, (std::vector<std::string>{"lookups/r.csv", "lookups/sub/s.yml"}));
    EXPECT_EQ(walk.report_folders,
              (std::vector<std::vector<std::string>>{{"Beta"}, {"alpha"}, {"target"}, {"zeta"}}));
    // The YAML files written here are in skipped folders or under lookups, and kiv_project.yml
    // isn't counted in this list either.
    EXPECT_EQ(walk.yaml_files.size(), 0U);
    // The list of project files is wider than the lists by kind: it has `reports/a.SQL`, but not
    // `x.sql` or `notes.txt` from the root.
    EXPECT_EQ(walk.project_files,
              (std::vector<std::string>{"kiv_project.yml", "lookups/r.csv", "lookups/sub/s.yml",
                                        "macros/m.sql", "macros/sub/n.sql", "reports/Beta/x.sql",
                                        "reports/a.SQL", "reports/alpha/a.sql", "reports/alpha/b.sql",
                                        "reports/alpha.sql", "reports/target/t.sql", "reports/zeta/z.sql"}));
}

// The filter takes the path below the project root as separate parts. The empty path is the root
// itself and has to pass. `out` passes although `out/site` is the target folder, since its other
// children must still be reached, and `site2` passes because whole parts are compared and not the
// beginning of the text.
TEST(ProjectWalk, FilterDecidesByComponents) {
    const std::optional<fs::path> target = fs::path("out/site");
    EXPECT_TRUE(project_walk_filter({}, target));
    EXPECT_FALSE(project_walk_filter({"out", "site"}, target));
    EXPECT_TRUE(project_walk_filter({"out"}, target));
    EXPECT_TRUE(project_walk_filter({"out", "site2"}, target));
    // Without a configured target the name `target` is skipped at the root. `logs` below reports
    // is kept, but a hidden name is refused there too.
    EXPECT_FALSE(project_walk_filter({"target"}, std::nullopt));
    EXPECT_TRUE(project_walk_filter({"reports", "logs"}, std::nullopt));
    EXPECT_FALSE(project_walk_filter({"reports", ".x"}, std::nullopt));
}

// Content and place decide together. `other/named.yml` counts as timings by its entries, whatever
// its name, while `reports/timings.yml` is read as a report because of where it is. A file can
// have two roles, as kiv_project.yml does with plugins and sources. `mixed.yml` gets an error for
// its `packages:` and is still taken as report `r`.
TEST(Classification, EachFileByWhatItHolds) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\nplugins: [duckdb]\nsources: []\n")
        .file("dependencies.yml", "packages: []\nformats: [csv]\nextensions: [{name: x, version: '1'}]\n")
        .file("reports/dependencies.yml", "packages: []\n")
        .file("reports/orders.YML", "queries: []\n")
        .file("reports/orders.yml", "queries: [a]\n")
        .file("reports/orders/orders.yml", "queries: [a]\n")
        .file("reports/orders/extra.yaml", "description: more\n")
        .file("lookups/regions.yml", "x: 1\n")
        .file("macros/helpers.yml", "queries: []\n")
        .file("reports/x/profiles.yml", "connections: {}\n")
        .file("plugins_only.yml", "plugins: [a]\n")
        .file("srcs.yml", "version: 2\nsources: []\n")
        .file("reports/timings.yml", "daily: {cron: '0 1 * * *'}\n")
        .file("timings.yml", "nightly: {cron: '0 1 * * *'}\n")
        .file("other/named.yml", "a: {every: 1d}\nb: {rrule: x}\n")
        .file("schedules.yml", "- {name: s, report: r}\n")
        .file("reports/sched.yml", "- {select: a}\n")
        .file("bad_list.yml", "- {name: a}\n- 3\n")
        .file("sets.yml", "emea: {profile: a, locale: de-DE}\nus: ~\n")
        .file("reports/sets/sets.yml", "emea: {vars: {}}\n")
        .file("empty.yml", "")
        .file("scalar.yml", "hello\n")
        .file("misc.yml", "foo: 1\n")
        .file("named/r.yml", "name: named\nqueries: []\n")
        .file("mixed.yml", "packages: []\nname: r\n");
    WalkRecorder recorder;
    LoadResult result = p.load({}, recorder);
    ASSERT_TRUE(result.project);
    // `reports/orders.YML`, `lookups/regions.yml` and `empty.yml` appear neither here nor among
    // the findings: they are passed over without a word. `reports/orders.yml` is missing here
    // because it has no name and no report folder to take one from, which is a finding below.
    EXPECT_EQ(
        lines(recorder.documents),
        lines({"plugins: kiv_project.yml, plugins_only.yml", "sources: kiv_project.yml, srcs.yml",
               "schedules: reports/sched.yml, schedules.yml", "timings: other/named.yml, timings.yml",
               "sets: sets.yml",
               "reports: mixed.yml=r! folder:, named/r.yml=named! folder:, reports/orders/extra.yaml=orders "
               "folder:/orders, reports/orders/orders.yml=orders folder:/orders, reports/sets/sets.yml=sets "
               "folder:/sets, reports/x/profiles.yml=x folder:/x"}));
    const std::string moved =
        "`formats:` no longer declares plugins: list plugin packages under `plugins:` instead (e.g. "
        "`plugins: "
        "[duckdb, object_store]`)";
    // `bad_list.yml` has one entry that isn't a map, which is enough for the whole list to go
    // unrecognised. Files that aren't recognised give warnings, while a report in the wrong place
    // or with unknown keys gives errors.
    EXPECT_EQ(
        p.findings(result),
        lines(
            {"warning[unrecognized-yaml]: bad_list.yml: not recognised as report, Set, plugin or schedule "
             "config; ignored",
             "error[moved-plugin-declaration]: dependencies.yml:2: " + moved,
             "error[missing-field]: macros/helpers.yml: a report outside a report folder needs an explicit "
             "`name:`",
             "warning[unrecognized-yaml]: misc.yml: not recognised as report, Set, plugin or schedule "
             "config; "
             "ignored",
             "error[misplaced-packages]: mixed.yml:1: `packages:` goes in dependencies.yml or packages.yml "
             "at the project root",
             "error[misplaced-packages]: reports/dependencies.yml:1: `packages:` goes in dependencies.yml or "
             "packages.yml at the project root",
             "error[missing-field]: reports/orders.yml: a report outside a report folder needs an explicit "
             "`name:`",
             "error[unknown-key]: reports/sets/sets.yml:1: unknown report key `emea`",
             "error[missing-field]: reports/timings.yml: a report outside a report folder needs an explicit "
             "`name:`",
             "error[unknown-key]: reports/timings.yml:1: unknown report key `daily`",
             "error[unknown-key]: reports/x/profiles.yml:1: unknown report key `connections`",
             "warning[unrecognized-yaml]: scalar.yml: not recognised as report, Set, plugin or schedule "
             "config; ignored"}));
}

// Makes `depth` nested folders named `name` below `root` through file descriptors, so that paths
// longer than the system allows can be made too; writes `file` with `text` in the deepest one.
void make_deep_folders(const fs::path& root, const std::string& name, int depth, const std::string& file,
                       const std::string& text) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each folder is made and opened relative to its parent's descriptor, so the system sees one
    // short name at a time and not the whole path. The parent is closed as soon as the child is
    // open, which keeps the number of open descriptors the same at any depth.
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    // A failed assertion leaves just this function, not the test that called it; the checks after
    // the load then show that the file is missing.
    int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(out);
    ::close(fd);
}

// Each of the 200 folders is one entry in the list, and the deepest one has 200 parts. With
// one-letter names the nesting adds about 400 characters, so the path stays short enough to open
// and the depth alone is tested.
TEST(BadInput, AFolderTwoHundredLevelsDeepLoadsCorrectly) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").folder("reports");
    make_deep_folders(p.path("reports"), "d", 200, "deep.yml", "queries: []\n");
    WalkRecorder recorder;
    LoadResult result = p.load({}, recorder);
    ASSERT_TRUE(result.project);
    EXPECT_EQ(p.findings(result), "");
    EXPECT_EQ(recorder.walk.report_folders.size(), 200U);
    EXPECT_EQ(recorder.walk.report_folders.back().size(), 200U);
    // The last recorded line holds the reports; the fragment is named after its innermost folder,
    // `d`.
    EXPECT_NE(recorder.documents.back().find("=d folder:/d/d/d"), std::string::npos);
}

// 25 levels of 200 characters and a slash add 5025 characters, more than the 4096 that Linux
// allows for a path, while each name stays below the limit of 255 for a single one. The walk has
// to give up part of the way down and go on with the rest of the project.
TEST(BadInput, AFolderTooDeepToOpenIsAWarningNamingIt) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").folder("reports");
    const std::string name(200, 'n');
    make_deep_folders(p.path("reports"), name, 25, "lost.yml", "queries: []\n");
    LoadResult result = p.load();
    ASSERT_TRUE(result.project);
    // How many levels can be opened depends on the length of the temporary folder's own path, so
    // just the beginning and the end of the message are compared. The missing line break shows
    // that there is a single finding, with none for the file at the bottom.
    const std::string findings = p.findings(result);
    EXPECT_TRUE(findings.starts_with("warning[io-error]: reports/" + name + "/")) << findings;
    EXPECT_TRUE(findings.ends_with(": cannot read directory: File name too long")) << findings;
    EXPECT_EQ(findings.find('\n'), std::string::npos) << findings;
}

// `loop.yml` links to itself and `up` leads from reports/r back to reports, so a walk that
// followed folder links would enter r again and again. `broken.yml` points to a file that doesn't
// exist.
TEST(BadInput, LinksAreNotFollowedAndALoopIsAFinding) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").folder("reports/r");
    fs::create_symlink("loop.yml", p.path("reports/r/loop.yml"));
    fs::create_directory_symlink("..", p.path("reports/r/up"));
    fs::create_symlink("missing.yml", p.path("reports/r/broken.yml"));
    LoadResult result = p.load();
    ASSERT_TRUE(result.project);
    EXPECT_EQ(
        p.findings(result),
        lines({"error[io-error]: reports/r/broken.yml: cannot read file: No such file or directory",
               "error[io-error]: reports/r/loop.yml: cannot read file: Too many levels of symbolic links"}));
    // The links are listed as entries of the project, but nothing below `up` is, which shows that
    // the walk didn't enter it.
    EXPECT_EQ(result.project->project_files,
              (std::vector<std::string>{"kiv_project.yml", "reports/r/broken.yml", "reports/r/loop.yml",
                                        "reports/r/up"}));
}

// The byte `\xe9` starts a longer UTF-8 sequence, but a `]` follows it. The file is refused as a
// whole before its YAML is looked at, so the finding has no line and no second finding about the
// query follows.
TEST(BadInput, InvalidUtf8IsAFinding) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n").file("reports/r/bad.yml", "queries: [caf\xe9]\n");
    EXPECT_EQ(p.load_findings(),
              "error[io-error]: reports/r/bad.yml: cannot read file: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace kiv::testing
