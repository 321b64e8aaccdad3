// Projects that try to make kiv read, send or write what they shouldn't: links that lead out of
// the project, SQL that isn't UTF-8, destination paths that leave their folder, a secret rendered
// into a file name, and SQL that reaches for SQLite's memory addresses. `validate` finds what
// `run` would refuse, and `run` refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

kiv_e2e::Result kiv_in(const SampleFolder& project, std::vector<std::string> args,
                       std::map<std::string, std::string> env = {}) {
    args.insert(args.end(), {"--project-dir", project.path()});
    return run_kiv(args, {.env = std::move(env), .unset = kiv_e2e::run_settings_variables});
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostileProject, LinksOutOfTheProjectAreNotFollowed) {
    SampleFolder elsewhere;
    elsewhere.file("leak.sql", "select 'leaked' as a\n");
    elsewhere.file("regions.csv", "code\nleaked\n");
    elsewhere.file("peek.yml", "queries: [peek]\n");
    SampleFolder project;
    kiv_e2e::write_delivered_sales_project(project, "exports/sales.csv");
    fs::remove(project.root() / "reports/sales/sales.sql");
    fs::create_symlink(elsewhere.root() / "leak.sql", project.root() / "reports/sales/sales.sql");
    fs::create_directories(project.root() / "lookups");
    fs::create_symlink(elsewhere.root() / "regions.csv", project.root() / "lookups/regions.csv");
    fs::create_symlink(elsewhere.root() / "peek.yml", project.root() / "reports/peek.yml");
    const std::string refused =
        ": this is a link to a file outside the project folder; only links that stay inside the project are "
        "followed";

    const auto validated = kiv_in(project, {"validate"});
    EXPECT_EQ(validated.code, 1) << validated.out << validated.err;
    for (const char* link : {"reports/sales/sales.sql", "lookups/regions.csv", "reports/peek.yml"})
        EXPECT_TRUE(holds(validated.out, "error[io-error]: " + std::string(link) + refused)) << validated.out;

    const auto ran = kiv_in(project, {"run"});
    EXPECT_NE(ran.code, 0) << ran.out << ran.err;
    EXPECT_TRUE(holds(ran.out, "reports/sales/sales.sql" + refused)) << ran.out;
    EXPECT_FALSE(project.exists("exports/sales.csv"));

    // A link that stays inside the project is followed as before.
    fs::remove(project.root() / "reports/peek.yml");
    fs::remove(project.root() / "lookups/regions.csv");
    fs::remove(project.root() / "reports/sales/sales.sql");
    project.file("shared/sales.sql", "select 'kept' as a\n");
    fs::create_symlink("../../shared/sales.sql", project.root() / "reports/sales/sales.sql");
    const auto inside = kiv_in(project, {"run"});
    EXPECT_EQ(inside.code, 0) << inside.out << inside.err;
    EXPECT_EQ(project.read("exports/sales.csv"), "a\r\nkept\r\n");
}

// The compiled SQL and its digest are written in place, but never through what someone put at
// their names: a symbolic link (to a file, or leading nowhere yet) and a hard link to a file
// elsewhere are replaced by files of their own, and the files outside keep their bytes.
TEST(HostileProject, CompiledFilesAreNeverWrittenThroughLinks) {
    enum class Plant { link, dangling_link, hard_link };
    for (const char* command : {"compile", "run"}) {
        for (Plant plant : {Plant::link, Plant::dangling_link, Plant::hard_link}) {
            SCOPED_TRACE(std::string(command) + " " + std::to_string(static_cast<int>(plant)));
            SampleFolder elsewhere;
            SampleFolder project;
            kiv_e2e::write_sales_project(project);
            const fs::path compiled = project.root() / "target/compiled/sales/default";
            fs::create_directories(compiled);
            for (const char* name : {"sales.sql", "sales.sha256"}) {
                const fs::path outside = elsewhere.root() / name;
                if (plant != Plant::dangling_link) elsewhere.file(name, "precious");
                if (plant == Plant::hard_link)
                    fs::create_hard_link(outside, compiled / name);
                else
                    fs::create_symlink(outside, compiled / name);
            }

            const auto r = kiv_in(project, {command});
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_EQ(project.read("target/compiled/sales/default/sales.sql"), "select 1 as a\n");
            for (const char* name : {"sales.sql", "sales.sha256"}) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(compiled / name))) << name;
                EXPECT_EQ(fs::hard_link_count(compiled / name), 1u) << name;
                if (plant == Plant::dangling_link)
                    EXPECT_FALSE(fs::exists(elsewhere.root() / name)) << name;
                else
                    EXPECT_EQ(elsewhere.read(name), "precious") << name;
            }
        }
    }
}

// A rows document of --output-json is written in place as well, and as little through a link.
TEST(HostileProject, RowsDocumentsAreNeverWrittenThroughLinks) {
    for (const char* plant : {"link", "dangling link", "hard link"}) {
        SCOPED_TRACE(plant);
        SampleFolder elsewhere;
        SampleFolder project;
        kiv_e2e::write_sales_project(project);
        const fs::path folder = project.root() / "json/sales/default";
        fs::create_directories(folder);
        const fs::path outside = elsewhere.root() / "sales.json";
        if (std::string_view(plant) != "dangling link") elsewhere.file("sales.json", "precious");
        if (std::string_view(plant) == "hard link")
            fs::create_hard_link(outside, folder / "sales.json");
        else
            fs::create_symlink(outside, folder / "sales.json");

        const auto r = kiv_in(project, {"run", "--output-json", "json"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_TRUE(
            project.read("json/sales/default/sales.json").starts_with(R"({"schema_version":"kiv/rows/v1")"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "sales.json")));
        EXPECT_EQ(fs::hard_link_count(folder / "sales.json"), 1u);
        if (std::string_view(plant) == "dangling link")
            EXPECT_FALSE(fs::exists(outside));
        else
            EXPECT_EQ(elsewhere.read("sales.json"), "precious");
    }
}

// The load reads every .sql file: one that isn't UTF-8 is named, with the offset of its first bad
// byte, before any plugin starts.
TEST(HostileProject, SqlThatIsNotUtf8IsReportedAtLoad) {
    SampleFolder project;
    kiv_e2e::write_sales_project(project);
    project.file("reports/sales/sales.sql", "select 'caf\xE9' as a\n");
    project.file("macros/m.sql", "{% macro m() %}\xC3\x28{% endmacro %}\n");
    for (const auto& [command, code] : {std::pair{"validate", 1}, std::pair{"run", 2}}) {
        const auto r = kiv_in(project, {command});
        EXPECT_EQ(r.code, code) << command << "\n" << r.out << r.err;
        EXPECT_TRUE(holds(r.out,
                          "error[io-error]: reports/sales/sales.sql: cannot read file: stream did not "
                          "contain valid UTF-8 (the first invalid byte is at offset 11)"))
            << command << "\n"
            << r.out;
        EXPECT_TRUE(holds(r.out,
                          "error[io-error]: macros/m.sql: cannot read file: stream did not contain "
                          "valid UTF-8 (the first invalid byte is at offset 15)"))
            << command << "\n"
            << r.out;
        EXPECT_FALSE(holds(r.out + r.err, "closed its output")) << command;
    }
}

// `validate` and `run` both refuse the project with `message`, or both pass it.
void expect_refused_alike(const SampleFolder& project, const std::string& message, bool refused,
                          const std::string& label) {
    const auto validated = kiv_in(project, {"validate"});
    const auto ran = kiv_in(project, {"run"});
    EXPECT_EQ(validated.code, refused ? 1 : 0) << label << "\n" << validated.out;
    EXPECT_EQ(ran.code == 0, !refused) << label << "\n" << ran.out;
    for (const auto* r : {&validated, &ran})
        EXPECT_EQ(holds(r->out, message), refused) << label << "\n" << message << "\n" << r->out;
}

// `validate` refuses the destination paths that `run` refuses, by the same rule and words.
TEST(HostileProject, ValidateAndRunHoldDestinationPathsToOneRule) {
    struct Case {
        std::string path, destination, base;
        bool refused;
    };
    const Case cases[] = {
        {"/tmp/kiv-sales.csv", "{type: local}", "", true},
        {"../sales.csv", "{type: local}", "", true},
        {"exports/../../sales.csv", "{type: local}", "", true},
        {"../sales.csv", "{type: local, root: exports}", "/exports", true},
        {"exports/sales.csv", "{type: local}", "", false},
        {"daily/../sales.csv", "{type: local, root: exports}", "", false},
    };
    for (const Case& c : cases) {
        SampleFolder project;
        kiv_e2e::write_delivered_sales_project(project, c.path, c.destination);
        const std::string message = "the local destination path `" + c.path + "` leads outside " +
                                    project.path() + c.base +
                                    "; use a relative path inside it, or give destination `files` a `root`";
        expect_refused_alike(project, message, c.refused, c.path);
    }
}

// A `temp_dir` is held to the same rule: absolute or relative to the destination's folder, it
// must lie inside the project (or the `root`), links followed.
TEST(HostileProject, ValidateAndRunHoldTemporaryFoldersToThatRule) {
    SampleFolder elsewhere;
    struct Case {
        std::string temp_dir;
        bool refused;
    };
    const Case cases[] = {
        {elsewhere.path() + "/staging", true},
        {"../../" + elsewhere.root().filename().string() + "/staging", true},
        {"linked", true},
        {".incoming", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SampleFolder project;
        kiv_e2e::write_delivered_sales_project(project, "exports/sales.csv");
        project.file("reports/sales/sales.yml",
                     "queries: [sales]\noutput:\n  - name: sales\n    format: csv\n    destination: "
                     "{profile: files, path: exports/sales.csv, temp_dir: \"" +
                         c.temp_dir + "\"}\n");
        fs::create_directories(project.root() / "exports");
        fs::create_directory_symlink(elsewhere.root(), project.root() / "exports/linked");
        const std::string message = "the `temp_dir` `" + c.temp_dir +
                                    "` of the local destination leads outside " + project.path() +
                                    "; use a folder inside it, or give destination `files` a `root`";
        expect_refused_alike(project, message, c.refused, c.temp_dir);
        EXPECT_EQ(project.exists("exports/sales.csv"), !c.refused) << c.temp_dir;
        EXPECT_TRUE(fs::is_empty(elsewhere.root())) << c.temp_dir;
    }
}

TEST(HostileProject, ASecretIsNeverRenderedIntoAPath) {
    SampleFolder project;
    kiv_e2e::write_delivered_sales_project(project, "exports/{{ env_var('DB_PASSWORD') }}.csv");
    const auto r = kiv_in(project, {"run"}, {{"DB_PASSWORD", "hunter2-secret"}});
    EXPECT_NE(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(holds(r.out,
                      "output `sales`: the destination path `exports/*****.csv` holds a secret; a secret "
                      "is never put into a path or file name, so take it out of `path:`"))
        << r.out;
    EXPECT_FALSE(holds(r.out + r.err, "hunter2-secret"));
    for (const auto& entry : fs::recursive_directory_iterator(project.root()))
        EXPECT_FALSE(holds(entry.path().string(), "hunter2")) << entry.path();
}

// `fts3_tokenizer` gives the address of a tokenizer and registers any address as one, which the
// next full-text table then calls: the SQLite source refuses the statement as a query error, and
// the plugin doesn't crash.
TEST(HostileProject, SqliteRefusesItsPointerFunction) {
    SampleFolder project;
    kiv_e2e::write_sales_project(project);
    const std::string refused = "not authorized to use function: fts3_tokenizer";
    const std::string register_evil = "select fts3_tokenizer('evil', x'4141414141414141')";
    for (const std::string& sql : {std::string("select hex(fts3_tokenizer('simple')) as a"), register_evil}) {
        project.file("q.sql", sql);
        const auto r = kiv_in(
            project, {"query", "--profile", "shop", "--sql-file", "q.sql", "--output-file", "out.json"});
        EXPECT_EQ(r.code, 2) << sql << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "     Error  " + refused + "\n") << sql;
        EXPECT_FALSE(project.exists("out.json")) << sql;
    }

    // One query registers the address, the next makes a full-text table that calls into it.
    project.file("reports/sales/sales.yml",
                 "queries: [evil, sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/evil.sql", register_evil + " as a\n");
    project.file("reports/sales/sales.sql",
                 "create virtual table temp.words using fts3(w, tokenize=evil);\n"
                 "insert into temp.words values ('boom');\nselect 1 as a\n");
    const auto ran = kiv_in(project, {"run"});
    EXPECT_EQ(ran.code, 1) << ran.out << ran.err;
    EXPECT_TRUE(holds(ran.out, refused)) << ran.out;
    EXPECT_FALSE(holds(ran.out + ran.err, "exited")) << ran.out << ran.err;
    EXPECT_FALSE(project.exists("target/run/sales/default/current/sales.csv"));
}

}  // namespace
