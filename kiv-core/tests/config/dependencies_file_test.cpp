/*
 * Checks how a dependencies document, and the `plugins` key alone, are read from YAML text into
 * records. Each case pairs a text with the printed result, where `@line:column` is a position.
 * Errors in `plugins` and `packages` stay in place of the bad value, while one in `extensions`
 * fails the whole document.
 */
#include "kiv-core/src/config/dependencies_file.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

// The root has no key above it, so its own line is passed where a reader expects the key's.
NodeResult<DependenciesFile> read_document(const Raw& root) {
    return dependencies_file_from_node(root, root.line);
}

TEST(ConfigDependenciesFile, ReadsPluginsPackagesAndExtensions) {
    // Versions written as numbers keep their spelling: `1.10` gives "1.10" and not "1.1". Unknown
    // keys are kept in plugin and extension entries, but dropped in a package entry and at the top
    // level, where `plugin` is ignored.
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"plugins: [duckdb]", R"({plugins=["duckdb"@1:11], extensions=[]})"},
        {"plugins: {duckdb: '>=1.0'}", R"({plugins=[duckdb@1=">=1.0"], extensions=[]})"},
        {"plugins: duckdb", "{plugins=error:expected a map, found a string|a string|1, extensions=[]}"},
        {"plugins:\n  - duckdb: '>=1.0'\n  - {name: excel, branch: main}\n  - {duckdb: 1, excel: 2}\n  - "
         "{name: }",
         R"({plugins=[duckdb@2=">=1.0"@2:5, {name="excel", $unknown=[branch@3]}@3:5, error:missing field `name`|a map|4@4:5, {name=error:expected a string, found nothing|nothing|5}@5:5], extensions=[]})"},
        {"plugins:\n  - {name: x, version: '1.0', github: o/r}",
         R"({plugins=[{name="x", version="1.0"@2:24, github="o/r"@2:39}@2:5], extensions=[]})"},
        {"packages:\n  - shared\n  - {git: https://x, revision: v1, extra: 1}",
         R"({extensions=[], packages=[error:expected a map, found a string|a string|2, {git="https://x", revision="v1"}]@1:3})"},
        {"packages: x", "{extensions=[], packages=error:expected a list, found a string|a string|1@1:11}"},
        {"extensions:", "fail:expected a list, found nothing@1"},
        {"extensions:\n  - {name: a}", "fail:missing field `version`@2"},
        {"extensions:\n  - {name: a, version: '1', zz: 1, channel: beta}",
         R"({extensions=[{name="a", version="1", channel="beta", zz=1}]})"},
        {"plugin: [x]", "{extensions=[]}"},
        {"plugins: {duckdb: 1.10, excel: 2}", R"({plugins=[duckdb@1="1.10", excel@1="2"], extensions=[]})"},
        {"plugins:\n  - duckdb: 1.10\n  - {name: x, version: 1.0}",
         R"({plugins=[duckdb@2="1.10"@2:5, {name="x", version="1.0"@3:24}@3:5], extensions=[]})"},
    };
    testing::check_cases(cases, read_document);
}

TEST(ConfigDependenciesFile, ReadsThePluginsKeyOfAnyMap) {
    // Other keys are ignored, and a map without `plugins` gives an empty result; only a root that
    // isn't a map fails.
    const testing::ReaderCase cases[] = {
        {"name: r\nplugins: [duckdb]", R"({plugins=["duckdb"@2:11]})"},
        {"queries: []", "{}"},
        {"- a", "fail:expected a map, found a list@1"},
    };
    testing::check_cases(cases, [](const Raw& root) { return plugins_key_from_node(root, root.line); });
}

}  // namespace
}  // namespace kiv
