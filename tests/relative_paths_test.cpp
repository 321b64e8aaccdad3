// `run`, `compile` and `validate --live` with the project, profiles and target folders named by
// relative paths, from several working folders: every plugin starts, and everything lands where
// the paths say.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/os/run_collecting.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::SampleFolder;

// kiv started in `folder`, without the settings of the test's environment.
os::Collected run_kiv_in(const fs::path& folder, const std::vector<std::string>& args) {
    os::SpawnOptions options;
    options.program = "/usr/bin/env";
    for (const auto& name : kiv_e2e::run_settings_variables) {
        options.args.push_back("-u");
        options.args.push_back(name);
    }
    options.args.push_back(KIV_EXECUTABLE);
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.working_folder = folder;
    auto ran = os::run_collecting(options);
    EXPECT_TRUE(ran) << ran.error().message;
    return ran ? std::move(*ran) : os::Collected{};
}

// root/work/shop: a project whose query reads a table of its SQLite database (a path relative
// to the project) and delivers a CSV file into the project; its profiles in root/work/profiles.
void write_project(const SampleFolder& root) {
    root.file("work/shop/kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    root.file("work/profiles/profiles.yml",
              "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: data/shop.db}\n"
              "destinations:\n  files:\n    targets:\n      dev: {type: local}\n");
    root.file("work/shop/reports/sales/sales.yml",
              "queries: [sales]\noutput:\n  - name: sales\n    format: csv\n"
              "    destination: {profile: files, path: exports/sales.csv}\n");
    root.file("work/shop/reports/sales/sales.sql", "select id, item from sales order by id\n");
    const fs::path plugins = root.root() / "work/shop/kiv_deps/plugins";
    fs::create_directories(plugins);
    for (const fs::path plugin : {KIV_SQLITE_PLUGIN, KIV_CSV_PLUGIN})
        fs::create_symlink(plugin, plugins / plugin.filename());
    root.file("work/shop/dependencies.yml", "plugins: [sqlite, csv]\n");
    fs::create_directories(root.root() / "work/shop/data");
    fs::create_directories(root.root() / "elsewhere/deep");
}

void write_database(const SampleFolder& root) {
    os::SpawnOptions options;
    options.program = "/usr/bin/python3";
    options.args = {"-c",
                    "import sqlite3, sys\n"
                    "db = sqlite3.connect(sys.argv[1])\n"
                    "db.execute('create table sales (id integer, item text)')\n"
                    "db.execute(\"insert into sales values (1, 'pen'), (2, 'ink')\")\n"
                    "db.commit()\n",
                    (root.root() / "work/shop/data/shop.db").string()};
    auto ran = os::run_collecting(options);
    ASSERT_TRUE(ran && ran->status.code == 0) << (ran ? ran->err : ran.error().message);
}

TEST(RelativePaths, RunCompileAndLiveValidateFromAnyWorkingFolder) {
    SampleFolder root;
    write_project(root);
    write_database(root);
    struct Case {
        const char* working_folder;  // under the root
        std::string project, profiles;
    };
    const Case cases[] = {
        {"work", "shop", "profiles"},
        {"work/shop", ".", "../profiles"},
        {"work/shop/reports", "..", "../../profiles"},
        {"elsewhere/deep", "../../work/shop", "../../work/profiles"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = root.root() / c.working_folder;
        // Relative to the project, as a target path is; one per case, so each run starts afresh.
        const std::string target = "../out" + std::to_string(++n);
        const std::vector<std::string> paths = {"--project-dir", c.project,       "--profiles-dir",
                                                c.profiles,      "--target-path", target};
        const fs::path target_folder = root.root() / "work" / ("out" + std::to_string(n));
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), paths.begin(), paths.end());
            return args;
        };
        SCOPED_TRACE(c.working_folder);

        const auto validate = run_kiv_in(folder, with({"validate", "--live"}));
        EXPECT_EQ(validate.status.code, 0u) << validate.out << validate.err;
        EXPECT_NE(validate.out.find("Validation passed"), std::string::npos) << validate.out;

        const auto compile = run_kiv_in(folder, with({"compile"}));
        EXPECT_EQ(compile.status.code, 0u) << compile.out << compile.err;
        EXPECT_TRUE(fs::exists(target_folder / "compiled/sales/default")) << compile.out;

        fs::remove(root.root() / "work/shop/exports/sales.csv");
        const auto run = run_kiv_in(folder, with({"run"}));
        EXPECT_EQ(run.status.code, 0u) << run.out << run.err;
        EXPECT_EQ(root.read("work/shop/exports/sales.csv"), "id,item\r\n1,pen\r\n2,ink\r\n") << run.out;
        EXPECT_TRUE(fs::exists(target_folder / "run/sales/default/current")) << run.out;
    }
    // Nothing was written where the working folders are.
    EXPECT_TRUE(fs::is_empty(root.root() / "elsewhere/deep"));
}

// Two outputs whose files have one name clash however the project folder is named: the second
// is refused before its plugin starts, and the first one's file is left whole.
TEST(RelativePaths, OutputsWritingOneFileClashFromAnyWorkingFolder) {
    SampleFolder root;
    write_project(root);
    write_database(root);
    root.file("work/shop/reports/sales/sales.yml",
              "queries: [sales]\noutput:\n"
              "  - {name: first, format: csv, destination: {profile: files, path: exports/a/sales.csv}}\n"
              "  - {name: second, format: csv, destination: {profile: files, path: exports/b/sales.csv}}\n");
    const std::string clash =
        "output `first` and output `second` both write sales.csv; give them different `name:`s or "
        "destination "
        "paths";
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"work/shop", {}},
        {"work/shop", {"--project-dir", "."}},
        {"work", {"--project-dir", "shop"}},
        {"work/shop/reports", {"--project-dir", ".."}},
    };
    for (const auto& [working_folder, project] : cases) {
        SCOPED_TRACE(working_folder);
        std::vector<std::string> args = {"run", "--profiles-dir", (root.root() / "work/profiles").string()};
        args.insert(args.end(), project.begin(), project.end());
        const auto run = run_kiv_in(root.root() / working_folder, args);
        EXPECT_EQ(run.status.code, 1u) << run.out << run.err;
        EXPECT_NE(run.out.find(clash), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(root.root() / "work/shop/exports")) << run.out;
    }

    // A message output's file against a file output's, from the project folder itself.
    root.file("work/shop/reports/sales/sales.yml",
              "queries: [sales]\noutput:\n"
              "  - {name: data, format: csv, destination: {profile: files, path: exports/note.md}}\n"
              "  - {name: note, format: message, title: t, text: x, destination: {profile: files, path: "
              "exports/other/note.md}}\n");
    const auto run = run_kiv_in(root.root() / "work/shop",
                                {"run", "--profiles-dir", (root.root() / "work/profiles").string()});
    EXPECT_EQ(run.status.code, 1u) << run.out << run.err;
    EXPECT_NE(run.out.find("it writes note.md, as output `data` does; give them different `name:`s"),
              std::string::npos)
        << run.out;
}

}  // namespace
