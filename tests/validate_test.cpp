// `kiv validate` on sample projects: its summary lines, its JSON document and its exit codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Runs kiv validate as a separate process on small projects and checks its closing line, exit
// code, JSON document and the manifest it leaves under target. Most tests go through
// validate_with_own_profiles; the masking test calls run_kiv itself because it needs an extra
// environment variable and another set of arguments. The exit codes seen here are 0 for a pass, 1
// for findings that fail a loaded project, and 2 when the project file is missing or can't be
// parsed.
const kiv_e2e::Options validate_env{.unset = {"KIV_TIMEZONE", "KIV_RUN_AT", "KIV_RUN_DATE", "KIV_TARGET",
                                              "KIV_TARGET_PATH", "KIV_PROFILES_DIR"}};

// Naming the project folder as the profiles directory keeps the result independent of where kiv
// would otherwise look. These tests write no profiles.yml there, and validation can pass without
// one.
kiv_e2e::Result validate_with_own_profiles(const SampleFolder& project, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"validate", "--project-dir", project.path(), "--profiles-dir",
                                     project.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kiv(args, validate_env);
}

// The line and its newline must be the very last output, so anything printed after the summary
// fails the check.
bool ends_with_line(const std::string& out, const std::string& line) { return out.ends_with(line + "\n"); }

TEST(Validate, SummaryAndExitCodeFollowTheFindings) {
    struct Case {
        const char* name;
        const char* project_file;  // none: the project has no kiv_project.yml
        const char* extra_file;
        const char* extra_text;
        const char* summary;
        int code;
    };
    // `colour` and `shade` are unknown keys and count as one error each, while the timings.yml
    // text adds exactly one warning. The counts also cover the wording: `1 error` but `0
    // warnings`.
    const Case cases[] = {
        {"no project file", nullptr, nullptr, nullptr, "Validation failed: 1 error, 0 warnings", 2},
        {"clean", "name: p\n", nullptr, nullptr, "Validation passed: 0 errors, 0 warnings", 0},
        {"two errors", "name: p\ncolour: red\nshade: blue\n", nullptr, nullptr,
         "Validation failed: 2 errors, 0 warnings", 1},
        {"one of each", "name: p\ncolour: red\n", "timings.yml", "month_start: {cron: '0 6 1 * *'}\n",
         "Validation failed: 1 error, 1 warning", 1},
        {"warnings only", "name: p\n", "timings.yml", "month_start: {cron: '0 6 1 * *'}\n",
         "Validation passed: 0 errors, 1 warning", 0},
    };
    for (const Case& c : cases) {
        SampleFolder project;
        // A null name in the table means that the file is not written at all, which is how the
        // first case gets a project without kiv_project.yml.
        if (c.project_file) project.file("kiv_project.yml", c.project_file);
        if (c.extra_file) project.file(c.extra_file, c.extra_text);
        const auto r = validate_with_own_profiles(project);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(ends_with_line(r.out, c.summary)) << c.name << "\n" << r.out;
        // None of these projects has a report, so even the passing ones have nothing to compile.
        EXPECT_EQ(r.out.find("Compiled"), std::string::npos) << c.name;
    }
}

// This is the `warnings only` project from the table above, which passes with 0. With --strict the
// verdict and exit code change, but the warning is still counted as a warning.
TEST(Validate, StrictCountsWarningsAsFailure) {
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    project.file("timings.yml", "month_start: {cron: '0 6 1 * *'}\n");
    const auto r = validate_with_own_profiles(project, {"--strict"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(ends_with_line(r.out, "Validation failed: 0 errors, 1 warning")) << r.out;
}

TEST(Validate, FindingsAreMaskedAndTheProjectLinesShown) {
    SampleFolder project;
    // The secret's value is used as a key, because the unknown-key message quotes the key and
    // would print it if it were not masked.
    project.file("kiv_project.yml", "name: p\nhunter2-value: 1\n");
    // A copy, so the secret stays out of the options the other tests share.
    auto options = validate_env;
    options.env = {{"KIV_SECRET_PROBE", "hunter2-value"}};
    const auto r = run_kiv({"validate", "--project-dir", project.path(), "--target", "prod"}, options);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("error[unknown-key]: kiv_project.yml:2: unknown key `*****`\n"), std::string::npos)
        << r.out;
    // Searching for just the first part of the value also catches a secret that was only partly
    // masked.
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
    EXPECT_NE(r.out.find("    Target  prod (--target)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Profiles  "), std::string::npos) << r.out;
}

// Errors found by the load keep the Bindings from being compiled at all.
TEST(Validate, ErrorsSkipTheCompilePass) {
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\ncolour: red\n");
    // The report gives the compile pass something to work on; without it, an empty `compiled`
    // array would prove nothing.
    project.file("reports/sales/sales.yml", "queries: [sales]\n");
    project.file("reports/sales/sales.sql", "select 1\n");
    const auto r = validate_with_own_profiles(project, {"--json"});
    EXPECT_EQ(r.code, 1);
    const auto document = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(document["compiled"], nlohmann::ordered_json::array());
    EXPECT_NE(r.out.find("\"unknown-key\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("compile-failed"), std::string::npos);
}

TEST(Validate, JsonDocumentIsTheOnlyOutput) {
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    const auto loaded = validate_with_own_profiles(project, {"--json"});
    EXPECT_EQ(loaded.code, 0);
    // parse throws on any text before or after the document, so this also checks that nothing else
    // was printed.
    const auto document = nlohmann::ordered_json::parse(loaded.out);
    std::vector<std::string> members;
    for (const auto& [key, value] : document.items()) members.push_back(key);
    // ordered_json keeps the members as they were written, so this comparison fixes their order as
    // well as their names.
    EXPECT_EQ(members, (std::vector<std::string>{"ok", "profiles", "target", "settings", "errors", "warnings",
                                                 "diagnostics", "compiled", "project"}));
    EXPECT_EQ(document["ok"], true);
    EXPECT_EQ(document["profiles"]["found_by"], "--profiles-dir");
    EXPECT_EQ(document["profiles"]["exists"], false);
    EXPECT_EQ(document["target"],
              (nlohmann::ordered_json{
                  {"name", "dev"}, {"from", "default"}, {"profiles", nlohmann::ordered_json::array()}}));
    EXPECT_TRUE(document["settings"].is_array());
    EXPECT_TRUE(document["project"].is_object());
    EXPECT_TRUE(loaded.out.ends_with("}\n"));

    SampleFolder missing;
    const auto failed = validate_with_own_profiles(missing, {"--json"});
    EXPECT_EQ(failed.code, 2);
    const auto nothing = nlohmann::ordered_json::parse(failed.out);
    // A project that can't be loaded still gives a full document: these members are present but
    // null, while `compiled` stays an empty array.
    for (const char* member : {"profiles", "target", "settings", "project"})
        EXPECT_TRUE(nothing[member].is_null()) << member;
    EXPECT_EQ(nothing["ok"], false);
    EXPECT_EQ(nothing["compiled"], nlohmann::ordered_json::array());
    EXPECT_EQ(nothing["diagnostics"][0]["code"], "project-file-missing");
}

// A project that no longer loads leaves no manifest of its earlier load behind.
TEST(Validate, ManifestFollowsTheLoad) {
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    EXPECT_EQ(validate_with_own_profiles(project).code, 0);
    EXPECT_TRUE(project.exists("target/manifest.json"));
    EXPECT_TRUE(project.exists("target/.kiv_target"));

    // The bracket is never closed, so the YAML can't be parsed and the exit code is 2, not the 1
    // of an unknown key.
    project.file("kiv_project.yml", "name: [p\n");
    EXPECT_EQ(validate_with_own_profiles(project).code, 2);
    EXPECT_FALSE(project.exists("target/manifest.json"));

    // Loading a good project again brings the manifest back, so that the last check has a file
    // that could be lost.
    project.file("kiv_project.yml", "name: p\n");
    EXPECT_EQ(validate_with_own_profiles(project).code, 0);
    project.file("kiv_project.yml", "name: [p\n");
    // A target path that can't be used removes nothing and adds no message.
    const auto refused = validate_with_own_profiles(project, {"--target-path", "reports/out"});
    EXPECT_EQ(refused.code, 2);
    // The same broken project file removed the manifest above; only the --target-path argument
    // differs here.
    EXPECT_TRUE(project.exists("target/manifest.json"));
}

}  // namespace
