/*
 * Checks how kiv_project.yml is read: the message for each wrong key, the default that replaces a
 * wrong value, and the values of a correct file. `load_project_file` does the work for most tests
 * by writing `name: p` plus some lines into a temporary project and returning the project with its
 * findings as text. Tests that need the name line, the environment or the options themselves use
 * `TempProject` directly. The HTTP timeout goes through a separate path, with a slot that the test
 * owns.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/project_sections.h"
#include "kiv-core/src/packages/http_timeout.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

using namespace std::chrono_literals;

// The project as loaded from `name: p` and the given lines, with its findings.
struct LoadedProjectFile {
    // Held by value, because the temporary project it was loaded from is gone by the time a test
    // looks at it.
    std::optional<Project> project;
    std::string findings;
};

LoadedProjectFile load_project_file(const std::string& more, HttpTimeoutSlot* slot = nullptr) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n" + more);
    if (!slot) {
        LoadResult result = p.load();
        return {std::move(result.project), p.findings(result)};
    }
    // `TempProject::load` is called without a slot in this helper, so the context is built here to
    // pass one in. Only `load_project` runs on this path.
    LoadContext context(p.root(), {});
    context.http_timeout = slot;
    LoadResult result;
    result.project = load_project(context, built_loader_services());
    // The loader writes its findings to the context; they have to be moved into the result before
    // `findings` can turn them into text.
    result.diagnostics = std::move(context.diagnostics);
    return {std::move(result.project), p.findings(result)};
}

TEST(ProjectFile, EachKeyIsCheckedWithItsOwnWords) {
    struct Case {
        std::string yaml;
        // Written without the file and line, which the loop inserts; an empty text means that the
        // value is accepted.
        std::string findings;  // every one at line 2 of kiv_project.yml
    };
    // Neighbouring cases mark the limits: `run_query_max_rows` refuses 0, a quoted "500" and -5,
    // while `lookup_inline_max_rows` accepts 0 and refuses -1. A plain `no` isn't taken as false.
    // The `dispatch` list has four entries, each wrong in its own way, and still gives a single
    // finding.
    const Case cases[] = {
        {"meta: [a]", "error[invalid-field]: `meta` must be a map"},
        {"default_profile: [a]", "error[invalid-field]: `default_profile` must be a string"},
        {"default_set: 3", "error[invalid-field]: `default_set` must be a string"},
        {"vars: 3", "error[invalid-field]: `vars` must be a map"},
        {"run_query_max_rows: 0",
         "error[invalid-field]: `run_query_max_rows` must be a positive whole number"},
        {"run_query_max_rows: \"500\"",
         "error[invalid-field]: `run_query_max_rows` must be a positive whole number"},
        {"run_query_max_rows: -5",
         "error[invalid-field]: `run_query_max_rows` must be a positive whole number"},
        {"lookup_inline_max_rows: -1",
         "error[invalid-field]: `lookup_inline_max_rows` must be a whole number"},
        {"lookup_inline_max_rows: 0", ""},
        {"flags: 3", "error[invalid-field]: `flags` must be a map"},
        {"flags: {timeout: 3}",
         "error[unknown-key]: unknown key `flags.timeout`; flags are: http_timeout, keep_runs, run_timeout"},
        {"flags: {keep_runs: 0}",
         "error[invalid-field]: `flags.keep_runs` must be a whole number of 1 or more"},
        {"flags: {http_timeout: 0}",
         "error[invalid-field]: `flags.http_timeout` must be a positive whole number of seconds"},
        {"flags: {run_timeout: 0}", "error[invalid-field]: `flags.run_timeout` must be more than zero"},
        {"flags: {run_timeout: 10x}",
         "error[invalid-field]: `flags.run_timeout` must be a duration such as `30s`, `5m` or a number of "
         "seconds, "
         "got \"10x\""},
        {"flags: {run_timeout: [1]}",
         "error[invalid-field]: `flags.run_timeout` must be a duration such as `30s`, `5m` or a number of "
         "seconds, "
         "got [1]"},
        {"dispatch: {a: b}",
         "error[invalid-field]: `dispatch` must be a list of `{macro_namespace, search_order}`"},
        {"dispatch: [{macro_namespace: a}, {macro_namespace: b}, {macro_namespace: c, search_order: [1, 2]}, "
         "x]",
         "error[invalid-field]: each `dispatch` entry needs `macro_namespace` and a non-empty `search_order` "
         "list"},
        {"format_options: {csv: {delimiter: ';'}, xlsx: 3}",
         "error[invalid-field]: `format_options` must map format names to their options, e.g. `delimited: "
         "{delimiter: \"|\"}`"},
        {"format_options: [csv]",
         "error[invalid-field]: `format_options` must map format names to their options, e.g. `delimited: "
         "{delimiter: \"|\"}`"},
        {"mask_secrets: no", "error[invalid-field]: `mask_secrets` must be true or false"},
        {"timezone: 3",
         "error[invalid-timezone]: `timezone` must be a string, an IANA timezone name such as "
         "`Australia/Sydney`"},
        {"timezone: Mars/Base",
         "error[invalid-timezone]: `timezone`: `Mars/Base` isn't a timezone; use an IANA name such as `UTC` "
         "or "
         "`Australia/Sydney`"},
        {"locale: [de]", "error[invalid-locale]: `locale` must be a string, a locale such as `de-DE`"},
        {"week_start: Monday", "error[invalid-field]: `week_start` must be `monday` or `sunday`"},
        {"week_numbering: 1", "error[invalid-field]: `week_numbering` must be `iso` or `us`"},
        {"target: prod",
         "error[removed-key]: `target` in kiv_project.yml was removed in KIV 0.2.1: give each profile its "
         "default "
         "with `target:` in profiles.yml, or choose the run's target with KIV_TARGET or --target"},
        {"destinations: {mail: {}}",
         "error[moved-plugin-declaration]: `destinations:` no longer declares plugins: list plugin packages "
         "under "
         "`plugins:` instead (e.g. `plugins: [duckdb, object_store]`)"},
        {"colour: red", "error[unknown-key]: unknown key `colour`"},
        {"target_path: [a]", "error[invalid-field]: `target_path` must be a path"},
    };
    for (const Case& c : cases) {
        LoadedProjectFile loaded = load_project_file(c.yaml + "\n");
        std::string expected = c.findings;
        // The first colon ends the code in brackets, and two characters further the message
        // begins: "error[invalid-field]: `meta`" becomes "error[invalid-field]: kiv_project.yml:2:
        // `meta`". An empty text must be skipped, because `find` would return `npos` and the
        // insert position would lie outside the string.
        if (!expected.empty()) expected.insert(expected.find(':') + 2, "kiv_project.yml:2: ");
        EXPECT_EQ(loaded.findings, expected) << c.yaml;
    }
}

TEST(ProjectFile, WrongValuesFallBackToTheirDefaults) {
    // All wrong values stand in one file, which also shows that one bad key doesn't stop the
    // others from being read. `Monday` and `ISO` are wrong only by their capitals.
    LoadedProjectFile loaded = load_project_file(
        "run_query_max_rows: 0\nlookup_inline_max_rows: x\nflags: {keep_runs: 0, run_timeout: 10x}\n"
        "mask_secrets: no\ntimezone: Mars/Base\nlocale: xx\nweek_start: Monday\nweek_numbering: ISO\n"
        "format_options: {csv: {a: 1}, xlsx: 3}\n");
    // A wrong value is a finding, not a reason to give up the project; the defaults below can be
    // checked only if it is there.
    ASSERT_TRUE(loaded.project);
    const Project& p = *loaded.project;
    EXPECT_EQ(p.run_query_max_rows, 10000U);
    EXPECT_EQ(p.lookup_inline_max_rows, 200U);
    EXPECT_EQ(p.flags.keep_runs, 1U);
    EXPECT_EQ(p.flags.run_timeout, std::nullopt);
    EXPECT_TRUE(p.mask_secrets);
    EXPECT_EQ(p.timezone, std::nullopt);
    EXPECT_EQ(p.locale, std::nullopt);
    EXPECT_EQ(p.week_start, WeekStart::monday);
    EXPECT_EQ(p.week_numbering, WeekNumbering::iso);
    // One bad entry discards the whole map: the valid options of `csv` are lost along with the
    // wrong `xlsx`.
    EXPECT_TRUE(p.format_options.empty());
}

TEST(ProjectFile, ValuesAsWritten) {
    // The values differ from the defaults checked in the test above, so a key that was ignored
    // would show.
    LoadedProjectFile loaded = load_project_file(
        "meta: {owner: ops}\ndefault_profile: warehouse\ndefault_set: emea\nvars: {b: 1, a: 2}\n"
        "run_query_max_rows: 50\nlookup_inline_max_rows: 0\nmask_secrets: false\ntimezone: Australia/Sydney\n"
        "locale: de-DE\nweek_start: sunday\nweek_numbering: us\nflags: {keep_runs: 3, run_timeout: 1.5h}\n"
        "dispatch:\n  - {macro_namespace: util, search_order: [p, 1, pkg]}\n  - {macro_namespace: other, "
        "search_order: [x]}\n  - {macro_namespace: util, search_order: [pkg]}\n");
    ASSERT_TRUE(loaded.project) << loaded.findings;
    // The package that `dispatch` searches is not installed.
    EXPECT_EQ(loaded.findings,
              lines({"error[profiles-missing]: the project references profiles, but no profiles.yml was "
                     "found in the project directory or at $TMP/home/.kiv/profiles.yml",
                     "error[invalid-field]: kiv_project.yml: `dispatch` for `other` searches `x`, which is "
                     "neither this project nor an installed package",
                     "error[invalid-field]: kiv_project.yml: `dispatch` for `util` searches `pkg`, which is "
                     "neither this project nor an installed package"}));
    const Project& p = *loaded.project;
    EXPECT_EQ(p.meta.dump(), R"({"owner":"ops"})");
    EXPECT_EQ(p.default_profile, "warehouse");
    EXPECT_EQ(p.default_profile_line, 3U);
    EXPECT_EQ(p.default_set, "emea");
    // The written order of the keys survives; `b` isn't sorted behind `a`.
    EXPECT_EQ(p.vars.dump(), R"({"b":1,"a":2})");
    EXPECT_EQ(p.run_query_max_rows, 50U);
    // Zero is a value of its own here and must not be mistaken for an absent key, which would give
    // 200.
    EXPECT_EQ(p.lookup_inline_max_rows, 0U);
    EXPECT_FALSE(p.mask_secrets);
    EXPECT_EQ(p.timezone, "Australia/Sydney");
    EXPECT_EQ(p.locale, "de-DE");
    EXPECT_EQ(p.week_start, WeekStart::sunday);
    EXPECT_EQ(p.week_numbering, WeekNumbering::us);
    EXPECT_EQ(p.flags.keep_runs, 3U);
    // 1.5 hours are 1.5 × 3600 = 5400 seconds.
    EXPECT_EQ(p.flags.run_timeout, 5400s);
    // Three entries give two, since `util` appears twice. The later search order `[pkg]` replaces
    // `[p, 1, pkg]` and isn't merged with it, and `util` comes before `other`.
    ASSERT_EQ(p.dispatch.size(), 2U);
    EXPECT_EQ(p.dispatch[0].macro_namespace, "util");
    EXPECT_EQ(p.dispatch[0].search_order, std::vector<std::string>{"pkg"});
    EXPECT_EQ(p.dispatch[1].macro_namespace, "other");
}

TEST(ProjectFile, NameKeepsItsBlanks) {
    TempProject p;
    // The quotes matter: YAML would strip the blanks from a plain value before the loader saw
    // them.
    p.file("kiv_project.yml", "name: ' shop '\n");
    LoadResult result = p.load();
    ASSERT_TRUE(result.project);
    EXPECT_EQ(result.project->name, " shop ");
}

TEST(ProjectFile, RunTimeoutDurations) {
    // A number without a unit counts as seconds, and fractions are kept, so `2.5` gives 2500ms.
    // Nanoseconds as the common type hold all of these values exactly.
    const std::pair<std::string, std::chrono::nanoseconds> cases[] = {
        {"90m", 5400s}, {"1.5h", 5400s}, {"500ms", 500ms}, {"30", 30s}, {"2.5", 2500ms}};
    for (const auto& [text, duration] : cases) {
        LoadedProjectFile loaded = load_project_file("flags: {run_timeout: " + text + "}\n");
        ASSERT_TRUE(loaded.project);
        EXPECT_EQ(loaded.project->flags.run_timeout, duration) << text;
    }
}

TEST(ProjectFile, HttpTimeoutIsSetOncePerProcess) {
    // Shared by both loads, the way one process would share it, while being local keeps the value
    // away from other tests. The first load stores 30, and the later 90 doesn't replace it.
    HttpTimeoutSlot slot;
    load_project_file("flags: {http_timeout: 30}\n", &slot);
    load_project_file("flags: {http_timeout: 90}\n", &slot);
    EXPECT_EQ(slot.value(), 30U);
}

TEST(ProjectFile, RunTargetFromFlagEnvironmentOrDefault) {
    TempProject p;
    p.file("kiv_project.yml", "name: p\n");
    // The target is returned by value, as the load result it is read from ends with the statement.
    // Each call loads again and so sees the current `KIV_TARGET`.
    auto target_of = [&](std::optional<std::string> flag) {
        LoadOptions options;
        options.target = std::move(flag);
        return p.load(std::move(options)).project->target;
    };
    EXPECT_EQ(target_of(std::nullopt), (RunTarget{"dev", RunTargetSource::default_target}));
    p.environment().set("KIV_TARGET", "");
    // An empty flag and an empty variable both count as not given, so the source is the default
    // and not the flag.
    EXPECT_EQ(target_of(""), (RunTarget{"dev", RunTargetSource::default_target}));
    p.environment().set("KIV_TARGET", "staging");
    EXPECT_EQ(target_of(std::nullopt), (RunTarget{"staging", RunTargetSource::environment}));
    // The variable still says `staging` at this point, which shows that the flag goes first.
    EXPECT_EQ(target_of("prod"), (RunTarget{"prod", RunTargetSource::flag}));
}

}  // namespace
}  // namespace kiv::testing
