/*
 * Runs the profiles reader over small documents and checks sections, their named entries and the
 * targets inside them. Errors stay at the level where they occur: a section that is no map fails
 * as a whole, while a bad entry leaves its siblings readable.
 */
#include "kiv-core/src/config/profiles_file.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigProfilesFile, ReadsSectionsProfilesAndTargets) {
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"- a", "fail:expected a map, found a list@1"},
        {"sources:\n  wh: {target: dev}", R"({sources=[wh@2={target="dev"@2:16}]@1:3})"},
        {"connections:\ndestinations: [a]",
         "{destinations=error:expected a map, found a list|a list|2@2:15}"},
        {"connections:\n  a:\n  b: text\n  c: {targets: {dev: {type: duckdb, path: x.db}, prod: ~}}",
         R"({connections=[a@2=error:expected a map, found nothing|nothing|2, b@3=error:expected a map, found a string|a string|3, c@4={targets=[dev@4={"type":"duckdb","path":"x.db"}, prod@4=null]@4:16}]@1:3})"},
        {"destinations:\n  mail: {outputs: {dev: {}}, type: smtp}",
         "{destinations=[mail@2={outputs=given}]@1:3}"},
        {"connections:\n  a: {targets: [dev], target: 5}",
         "{connections=[a@2={target=error:expected a string, found a number|a number|2@2:31, "
         "targets=error:expected a map, found a list|a list|2@2:16}]@1:3}"},
        {"connections: {}\nextra: 1", "{connections=[]@1:14, $unknown=[extra@2]}"},
    };
    testing::check_cases(cases, profiles_file_from_node);
}

}  // namespace
}  // namespace kiv
