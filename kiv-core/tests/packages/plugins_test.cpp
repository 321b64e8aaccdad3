#include "kiv-core/src/packages/plugin_declarations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/config/node.h"
#include "kiv-core/tests/finding_lines.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

using testing::finding_lines;

// The entries of the document's `plugins` key, read as the loader reads them.
std::vector<DeclaredPlugin> plugins_of(const std::string& yaml, Diagnostics& diagnostics) {
    auto root = parse_yaml_node(yaml);
    EXPECT_TRUE(root);
    auto key = plugins_key_from_node(*root, root->line);
    // Each layer is checked before the last line unwraps it: reading the key succeeded, the key is
    // present, and its value was accepted.
    EXPECT_TRUE(key && key->plugins && key->plugins->has_value()) << yaml;
    // `std::get` throws if the value isn't a list of entries, so this helper only suits documents
    // that write `plugins` as a list. The file name is just the label the findings carry; no file
    // is opened.
    return read_plugins_list(std::get<std::vector<PluginEntry>>(**key->plugins), "kiv_project.yml",
                             diagnostics);
}

TEST(PluginDeclarations, ReadsTheThreeShapes) {
    Diagnostics diagnostics;
    auto plugins = plugins_of(
        "plugins:\n  - duckdb\n  - excel: ^1.2\n  - {name: pg, github: acme/kiv-pg}\n"
        "  - {name: s3, registry: 'https://r/index.json', version: 1.50}\n  - local: ./x\n",
        diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    // The fields are name, version, source and line. `{}` as the source means none was given, and
    // a version left out is `nullopt`. `1.50` is expected as the text `"1.50"`, because a number
    // would lose the final zero.
    EXPECT_EQ(plugins, (std::vector<DeclaredPlugin>{
                           {"duckdb", std::nullopt, {}, 2},
                           {"excel", Json("^1.2"), {}, 3},
                           {"pg", std::nullopt, {PluginSourceKind::github, "acme/kiv-pg"}, 4},
                           {"s3", Json("1.50"), {PluginSourceKind::registry, "https://r/index.json"}, 5},
                           // One key that isn't `name`: a package named `local`.
                           {"local", Json("./x"), {}, 6},
                       }));
}

TEST(PluginDeclarations, RefusesEntriesThatBreakARule) {
    Diagnostics diagnostics;
    auto plugins = plugins_of(
        "plugins:\n"
        "  - {name: a, local: ./a, version: '1'}\n"
        "  - {name: b, github: acme}\n"
        "  - {name: c, github: a/b/c}\n"
        "  - 42\n"
        "  - {name: d, branch: main, github: a/b}\n"
        "  - {name: e, github: a/b, local: x}\n"
        "  - {name: '', version: '1'}\n"
        "  - {name: f, registry: ''}\n"
        "  - {name: g, github: [a]}\n"
        "  - {name: h, local: ./h}\n"
        "  - {name: i, github: ../..}\n"
        "  - {name: j, github: 'owner/repo?x=1'}\n"
        "  - {name: k, registry: 'http://r.example/index.json'}\n"
        "  - {name: l, registry: 'HTTPS://r.example/index.json'}\n"
        "  - {name: m, registry: ./index.json}\n"
        "  - {name: n, github: my-org.x/repo_1.y}\n",
        diagnostics);
    // An owner or repository name becomes part of a GitHub API path, and an index read over plain
    // http could carry any checksums: both are refused.
    EXPECT_EQ(plugins,
              (std::vector<DeclaredPlugin>{
                  {"h", std::nullopt, {PluginSourceKind::local, "./h"}, 11},
                  {"l", std::nullopt, {PluginSourceKind::registry, "HTTPS://r.example/index.json"}, 15},
                  {"m", std::nullopt, {PluginSourceKind::registry, "./index.json"}, 16},
                  {"n", std::nullopt, {PluginSourceKind::github, "my-org.x/repo_1.y"}, 17},
              }));
    // The finding for the entry `42`. It has no name to quote, so the message lists the accepted
    // shapes instead.
    const std::string no_shape =
        "invalid-plugin-declaration kiv_project.yml:5 each `plugins` entry is a package name, "
        "`name: \"<version>\"`, or a map with `name:` and one of `github:`, `local:`, `registry:`";
    EXPECT_EQ(
        finding_lines(diagnostics),
        (std::vector<std::string>{
            "invalid-plugin-declaration kiv_project.yml:2 plugin package `a`: a `local` package has no "
            "`version`: it's used as it is",
            "invalid-plugin-declaration kiv_project.yml:3 plugin package `b`: `github: acme` must be "
            "`owner/repo`",
            "invalid-plugin-declaration kiv_project.yml:4 plugin package `c`: `github: a/b/c` must be "
            "`owner/repo`",
            no_shape,
            "invalid-plugin-declaration kiv_project.yml:6 plugin package `d`: unknown key `branch`; use "
            "`name`, "
            "`version` and one of `github`, `local`, `registry`",
            "invalid-plugin-declaration kiv_project.yml:7 plugin package `e`: give only one of `github`, "
            "`local` and `registry`",
            "invalid-plugin-declaration kiv_project.yml:8 plugin package ``: `name` must be a non-empty "
            "string",
            "invalid-plugin-declaration kiv_project.yml:9 plugin package `f`: `registry` must be a non-empty "
            "string",
            "invalid-plugin-declaration kiv_project.yml:10 plugin package `g`: `github` must be a non-empty "
            "string",
            "invalid-plugin-declaration kiv_project.yml:12 plugin package `i`: `github: ../..` must be "
            "`owner/repo`",
            "invalid-plugin-declaration kiv_project.yml:13 plugin package `j`: `github: owner/repo?x=1` must "
            "be "
            "`owner/repo`",
            "invalid-plugin-declaration kiv_project.yml:14 plugin package `k`: `registry: "
            "http://r.example/index.json` must be an https address or a local path",
        }));
}

TEST(PluginDeclarations, CombinesTheDeclarationsOfEachPackage) {
    auto entry = [](const char* name, std::optional<Json> version, PluginSource source = {}) {
        return DeclaredPlugin{name, std::move(version), std::move(source), 3};
    };
    const PluginSource github{PluginSourceKind::github, "acme/kiv-pg"};
    const PluginSource local{PluginSourceKind::local, "../pg"};
    const PluginSource registry{PluginSourceKind::registry, "https://r/index.json"};
    Diagnostics diagnostics;
    // Four groups, with `kiv_project.yml` given twice. `duckdb` repeats `^1.2`, `pg` names three
    // different sources, `pin` has four ranges that partly exclude each other, and `Duck`, `x`,
    // `y` and `z` are each invalid on their own.
    const CombinedPlugins combined = combine_plugin_declarations(
        {
            {"kiv_project.yml",
             {entry("duckdb", Json("^1.2")), entry("pg", std::nullopt, github), entry("Duck", std::nullopt),
              entry("x", Json("1..2")), entry("y", Json(true)), entry("z", Json::array()),
              entry("excel", std::nullopt), entry("s3", std::nullopt)}},
            {"dependencies.yml",
             {entry("duckdb", Json(">=1.5")), entry("duckdb", Json("^1.2")), entry("pg", Json("^2")),
              entry("pg", std::nullopt, local), entry("excel", std::nullopt),
              entry("s3", std::nullopt, registry), entry("num", Json(1.5)), entry("pin", Json(">=2")),
              entry("pin", Json("<3"))}},
            {"reports/r.yml",
             {entry("pg", std::nullopt, registry), entry("pin", Json("<2")), entry("excel", std::nullopt),
              entry("pin", Json("<1"))}},
            {"kiv_project.yml", {entry("excel", std::nullopt)}},
        },
        diagnostics);
    // Packages in name order; each requirement is its comparators once, "*" for any version; a
    // package declared once without a source and once with one takes that source.
    EXPECT_EQ(
        combined.dependencies,
        (std::vector<PluginDependency>{
            {{}, "duckdb", "^1.2, >=1.5", {"kiv_project.yml", "dependencies.yml"}},
            {{}, "excel", "*", {"kiv_project.yml", "dependencies.yml", "reports/r.yml", "kiv_project.yml"}},
            {{}, "num", "^1.5", {"dependencies.yml"}},
            {registry, "s3", "*", {"kiv_project.yml", "dependencies.yml"}},
        }));
    // `pg` and `pin` clash, so they are absent from the dependencies above, while packages without
    // a clash are still listed. In that list `duckdb` names `dependencies.yml` once although it is
    // declared there twice, but `excel` names `kiv_project.yml` twice because two groups carry
    // that name. The number 1.5 given for `num` became `^1.5`.
    EXPECT_TRUE(combined.conflict);
    auto lines = finding_lines(diagnostics);
    // Four invalid entries, one clash of sources and two clashes of ranges make seven. The check
    // also has to stop the test on a mismatch, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 7u) << fmt::format("{}", fmt::join(lines, "\n"));
    // Findings about single entries come before the clashes between declarations. The upper-case
    // `D` breaks the name rule, which is applied here, when declarations are combined.
    EXPECT_EQ(lines[0],
              "invalid-plugin-declaration kiv_project.yml:3 plugin package `Duck`: a package name is "
              "lowercase letters, digits and `_`");
    // Only the start is compared for the three bad constraints; the text after the colon gives the
    // detail and is left open.
    EXPECT_TRUE(
        lines[1].starts_with("invalid-version-constraint kiv_project.yml:3 plugin package `x`: invalid "
                             "version constraint `1..2`: "));
    EXPECT_TRUE(
        lines[2].starts_with("invalid-version-constraint kiv_project.yml:3 plugin package `y`: invalid "
                             "version constraint `true`: "));
    // An array has no text of its own to quote, so the constraint between the backticks is empty.
    EXPECT_TRUE(lines[3].starts_with(
        "invalid-version-constraint kiv_project.yml:3 plugin package `z`: invalid version constraint ``: "));
    // The first source that differs from the package's is named, once.
    EXPECT_EQ(
        lines[4],
        "conflicting-plugin-sources dependencies.yml:- plugin package `pg` is declared with two sources: "
        "github:acme/kiv-pg and local:../pg");
    // Only the pairs that no version meets are named, at the later declaration's file.
    EXPECT_EQ(lines[5],
              "conflicting-plugin-constraints reports/r.yml:- plugin package `pin` is declared `>=2` in "
              "dependencies.yml and `<2` in reports/r.yml; no version satisfies both");
    // `pin` is declared `>=2`, `<3`, `<2` and `<1`. `>=2` with `<3` leaves 2.x, and any two of the
    // upper bounds can be met together, so only `>=2` with `<2` and `>=2` with `<1` are reported.
    EXPECT_EQ(lines[6],
              "conflicting-plugin-constraints reports/r.yml:- plugin package `pin` is declared `>=2` in "
              "dependencies.yml and `<1` in reports/r.yml; no version satisfies both");
}

}  // namespace
}  // namespace kiv
