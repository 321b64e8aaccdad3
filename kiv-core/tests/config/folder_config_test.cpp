/*
 * Checks how the value of a `reports` key becomes a tree of folder settings. Keys with a leading
 * `+` that the reader knows are settings of the folder, other keys are subfolders read the same
 * way, and errors stay in the tree beside good values.
 */
#include "kiv-core/src/config/folder_config.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigFolderConfig, ReadsTheTreeOfFolders) {
    // An unknown setting isn't reported as such: `+colour` is taken for a folder and fails because
    // "red" isn't a map. A setting given as `~`, like `+meta`, is left out.
    const testing::ReaderCase cases[] = {
        {"reports: {sales: {+profile: warehouse, monthly: {+tags: [finance]}}}",
         R"({folders=[sales@1={+profile="warehouse"@1:29, folders=[monthly@1={+tags=["finance"]@1:57}@1:49]}@1:18]}@1:10)"},
        {"reports: {sales: ~}",
         "{folders=[sales@1=error:expected a map, found nothing|nothing|1@1:18]}@1:10"},
        {"reports:\n  sales: [a, b]\n  hr: {+locale: de}",
         R"({folders=[sales@2=error:expected a map, found a list|a list|2@2:10, hr@3={+locale="de"@3:17}@3:7]}@1:3)"},
        {"reports:\n  +tags: finance\n  +timezone: UTC\n  a: {}",
         R"({+tags=error:expected a list, found a string|a string|2@2:10, +timezone="UTC"@3:14, folders=[a@4={}@4:6]}@1:3)"},
        {"reports: {+tags: [finance, 5]}",
         "{+tags=error:expected a string, found a number|a list|1@1:18}@1:10"},
        {"reports: {+meta: ~, +vars: {b: 1, a: 2}, +output: {format: csv}}",
         R"({+output={"format":"csv"}@1:51, +vars={"b":1,"a":2}@1:28}@1:10)"},
        {"reports: {+colour: red, +schedule: daily}",
         "{+schedule=@1:36, folders=[+colour@1=error:expected a map, found a string|a string|1@1:20]}@1:10"},
        {"reports: [a]", "error:expected a map, found a list|a list|1@1:10"},
    };
    // The node read is the value after `reports:`, not the document, hence the closing position
    // `@1:10` in the one-line cases.
    testing::check_cases(cases, testing::first_entry([](const Raw& node, std::uint64_t line) {
                             return folder_config_from_node(node, line);
                         }));
}

}  // namespace
}  // namespace kiv
