/*
 * Loads throwaway projects from disk and compares what the loader concludes about plugins and
 * packages with exact text. One test covers plugin declarations gathered from several files and
 * the plugins that profiles and report outputs use; the other covers package names and `dispatch`
 * targets. Both write files into a `TempProject`, load it, and compare the sorted-out findings as
 * whole lines, so a change in wording fails as well as a change in behaviour. The two text helpers
 * flatten records to one line each, which lets a failing comparison show the whole record.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

// Gives `kind type file:line used_by`, with `-` for a file or line that isn't set. `kinds` is
// indexed by the enum's number, so its order has to follow the order of the enum's values.
std::string use_text(const PluginUse& use, const TempProject& p) {
    const char* kinds[] = {"source", "format", "destination"};
    std::string file = use.file ? use.file->generic_string() : "-";
    // Only paths under the project root are shortened: root plus `/profiles.yml` becomes
    // `$TMP/profiles.yml`, while the relative `reports/r/r.yml` stays as it is. `$TMP` is the
    // project root here, whereas the findings in these tests write the same file as
    // `$TMP/project/profiles.yml`.
    if (file.starts_with(p.root().generic_string()))
        file = "$TMP" + file.substr(p.root().generic_string().size());
    return fmt::format("{} {} {}:{} {}", kinds[static_cast<int>(use.kind)], use.type, file,
                       use.line ? std::to_string(*use.line) : "-", use.used_by);
}

// Gives `name source requirement [files]`, where a dependency without an explicit source shows
// `default`. The files keep the order in which the dependency holds them.
std::string dependency_text(const PluginDependency& dependency) {
    std::vector<std::string> files;
    for (const auto& file : dependency.files) files.push_back(file.generic_string());
    return fmt::format("{} {} {} [{}]", dependency.name,
                       fmt_plugin_source(dependency.source).value_or("default"), dependency.requirement,
                       fmt::join(files, ", "));
}

TEST(PluginDeclarations, EveryFormInEveryFileAndThePluginsInUse) {
    TempProject p;
    // `duckdb`, `excel` and `pg` are each declared in two files. Only `pg` names two different
    // sources, and `s3` fails by itself because its registry address is plain http.
    p.file("kiv_project.yml",
           "name: shop\ndefault_profile: main\n"
           "plugins:\n"
           "  - duckdb\n"
           "  - excel: '>=1.0'\n"
           "  - {name: pg, github: acme/kiv-pg, version: '^2'}\n"
           "  - {name: s3, registry: 'http://r.example/index.json'}\n")
        .file("dependencies.yml", "plugins:\n  - duckdb: '^1.2'\n  - {name: pg, local: ../pg}\n  - excel\n")
        .file("sets.yml", "plugins: ~\neu: {}\n")
        .file(
            "reports/r/r.yml",
            "queries: [q]\nplugins: {duckdb: '1'}\n"
            "output:\n  - {format: xlsx, destination: {profile: share}}\n  - {destination: {profile: box}}\n")
        .file("reports/r/q.sql", "select 1\n")
        .file("profiles.yml",
              "connections:\n"
              "  main: {targets: {dev: {type: duckdb}, prod: {type: duckdb}}}\n"
              "  other: {targets: {dev: {type: pg}}}\n"
              "destinations:\n"
              "  share: {targets: {dev: {type: local}, prod: {type: smb}}}\n"
              "  box: {targets: {dev: {type: local}}}\n");
    const LoadResult result = p.load();
    // A `plugins:` map is no declaration; a null one declares nothing.
    EXPECT_EQ(
        p.findings(result),
        lines({"error[conflicting-plugin-sources]: dependencies.yml: plugin package `pg` is declared with "
               "two sources: github:acme/kiv-pg and local:../pg",
               "error[invalid-plugin-declaration]: kiv_project.yml:7: plugin package `s3`: `registry: "
               "http://r.example/index.json` must be an https address or a local path",
               "error[invalid-plugin-declaration]: reports/r/r.yml:2: `plugins` must be a list like `- "
               "duckdb: \">=1.0\"`"}));
    // Findings of severity error don't keep the loader from returning a project, and the rest of
    // the test depends on that. The assertion stops the test before an empty optional is
    // dereferenced.
    ASSERT_TRUE(result.project);
    const Project& project = *result.project;
    EXPECT_TRUE(project.plugin_declarations_conflict);
    std::vector<std::string> dependencies;
    // Declarations of one package merge, and the requirement comes from whichever file states one:
    // `^1.2` from the second file for `duckdb`, `>=1.0` from the first for `excel`. The
    // conflicting `pg` and the rejected `s3` are left out of the list.
    for (const PluginDependency& d : project.plugin_dependencies) dependencies.push_back(dependency_text(d));
    EXPECT_EQ(lines(dependencies), lines({"duckdb default ^1.2 [kiv_project.yml, dependencies.yml]",
                                          "excel default >=1.0 [kiv_project.yml, dependencies.yml]"}));
    // Uses span all targets of a profile: `smb` is listed although it stands only under `prod`,
    // and `duckdb` under both `dev` and `prod` gives one use. The `pg` of connection profile
    // `other` is absent, as nothing in this project refers to that profile.
    std::vector<std::string> uses;
    for (const PluginUse& use : project.plugin_uses) uses.push_back(use_text(use, p));
    // One use per kind and type: profiles first, the `local` destination never, then the formats.
    EXPECT_EQ(lines(uses),
              lines({"source duckdb $TMP/profiles.yml:2 `type: duckdb` used by connection profile `main`",
                     "destination smb $TMP/profiles.yml:5 `type: smb` used by destination profile `share`",
                     "format csv reports/r/r.yml:- format `csv` is used by report `r`, output 2 (csv is the "
                     "built-in default output)",
                     "format xlsx reports/r/r.yml:- format `xlsx` is used by report `r`, output 1"}));
}

TEST(PackageNames, ClashesAndDispatchTargets) {
    TempProject p;
    // `shop` is the project and `helpers` is installed, so neither is reported as a `dispatch`
    // target. `gone` is listed twice but reported once. `declared_only` has no folder, so it is
    // reported both as a missing package and as an unknown target.
    p.file("kiv_project.yml",
           "name: shop\n"
           "dispatch:\n"
           "  - {macro_namespace: util, search_order: [shop, helpers, declared_only]}\n"
           "  - {macro_namespace: alpha, search_order: [gone, gone]}\n")
        .file("dependencies.yml",
              "packages:\n  - local: ../pkgs/helpers\n  - local: ../pkgs/date\n  - local: ../pkgs/Date\n"
              "  - local: ../pkgs/fmt\n  - local: ../pkgs/shop\n  - local: ../pkgs/declared_only\n")
        .file("macros/m.sql", "{% macro fmt() %}x{% endmacro %}{% macro date() %}y{% endmacro %}\n")
        .file("macros/unreadable.sql", "\xff\xfe")
        .file("../pkgs/helpers/kiv_package.yml", "name: helpers\n")
        .file("../pkgs/date/kiv_package.yml", "name: date\n")
        .file("../pkgs/Date/kiv_package.yml", "name: Date\n")
        .file("../pkgs/fmt/kiv_package.yml", "name: fmt\n")
        .file("../pkgs/shop/kiv_package.yml", "name: shop\n");
    // The placeholders take the package name and what it collides with. `date` is both a macro in
    // m.sql and a KIV name, yet only the KIV name is reported; `Date` gives no finding, so the
    // comparison respects case. As the template is a runtime string, the calls below wrap it in
    // `fmt::runtime`.
    const std::string clash =
        "error[package-name-clash]: package `{}` has the same name as {}; macros couldn't "
        "be called through it";
    const std::string missing = p.load_findings();
    EXPECT_EQ(
        missing,
        lines({fmt::format(fmt::runtime(clash), "date", "a KIV function or variable"),
               fmt::format(fmt::runtime(clash), "fmt", "a macro in macros/"),
               fmt::format(fmt::runtime(clash), "shop", "this project"),
               "error[package-missing]: dependencies.yml: "
               "local package `../pkgs/declared_only` doesn't exist",
               "error[invalid-field]: kiv_project.yml: `dispatch` for `alpha` searches `gone`, which is "
               "neither this project nor an installed package",
               "error[invalid-field]: kiv_project.yml: `dispatch` for `util` searches `declared_only`, "
               "which is neither this project nor an installed package",
               // The macro file the name check can't read is reported once, by the load.
               "error[io-error]: macros/unreadable.sql: cannot read file: stream did not contain valid "
               "UTF-8 (the first invalid byte is at offset 0)"}));
}

}  // namespace
}  // namespace kiv::testing
