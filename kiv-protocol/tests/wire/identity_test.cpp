/*
 * Checks the text forms of a plugin's identity: `<kind>/<name>` ids, and executable names that
 * carry either a kind or the word `plugin`. The parsers get well-formed text and near misses, and
 * the builders' output is fed back to the parsers so that both directions agree. Expected file
 * names go through exe, which keeps them independent of the value of executable_suffix.
 */
#include "kiv-protocol/src/wire/identity.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::string exe(std::string_view stem) { return std::string(stem) + std::string(executable_suffix); }

TEST(PluginIdentity, ParsesIdsAndRefusesNamingTheWholeInput) {
    EXPECT_EQ(parse_plugin_id("source/pg_2"), (PluginId{PluginKind::source, "pg_2"}));
    EXPECT_EQ(parse_plugin_id("destination/s3"), (PluginId{PluginKind::destination, "s3"}));
    // In turn: wrong case, no name, a hyphen in the name, a second slash, no kind, no slash, and
    // empty input.
    for (std::string_view bad : {"Source/pg", "source/", "source/pg-2", "source/a/b", "/pg", "pg", ""}) {
        auto parsed = parse_plugin_id(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error().message,
                  "`" + std::string(bad) + "` isn't `<kind>/<name>` (e.g. `destination/s3`)");
    }
}

TEST(PluginIdentity, KindsAndNames) {
    EXPECT_EQ(parse_plugin_kind("format"), PluginKind::format);
    EXPECT_FALSE(parse_plugin_kind("Source"));
    // Input is matched as it stands, without trimming.
    EXPECT_FALSE(parse_plugin_kind("source "));
    EXPECT_FALSE(is_plugin_name(""));
    EXPECT_FALSE(is_plugin_name("a_B"));
    EXPECT_FALSE(is_plugin_name("a.b"));
    EXPECT_TRUE(is_plugin_name("a_1"));
    EXPECT_EQ(plugin_id_text({PluginKind::destination, "s3"}), "destination/s3");
}

TEST(PluginIdentity, KindExecutableNames) {
    EXPECT_EQ(parse_kind_executable_name(exe("kiv-source-duckdb")), (PluginId{PluginKind::source, "duckdb"}));
    // The hyphen separates the parts, so `duck-db` can't be a name. The `.EXE` entry is built
    // without exe to keep its upper-case ending.
    for (std::string bad :
         {exe("kiv-plugin-duckdb"), exe("kiv-source-duck-db"), exe("kiv-source-"),
          std::string("kiv-source-duckdb.EXE"), exe("kiv-sink-x"), exe("kiv-source"), exe("kiv-")}) {
        EXPECT_FALSE(parse_kind_executable_name(bad)) << bad;
    }
}

TEST(PluginIdentity, PackageExecutableNames) {
    EXPECT_EQ(parse_package_executable_name(exe("kiv-plugin-duckdb")), "duckdb");
    // The kind form is refused here just as the package form is refused by the kind parser above.
    for (std::string bad : {exe("kiv-plugin-"), exe("kiv-plugin-Duck"), exe("kiv-source-duckdb")}) {
        EXPECT_FALSE(parse_package_executable_name(bad)) << bad;
    }
}

TEST(PluginIdentity, BuildersRoundTrip) {
    EXPECT_EQ(kind_executable_name(PluginKind::format, "xlsx"), exe("kiv-format-xlsx"));
    EXPECT_EQ(package_executable_name("pg"), exe("kiv-plugin-pg"));
    EXPECT_EQ(parse_kind_executable_name(kind_executable_name(PluginKind::format, "xlsx")),
              (PluginId{PluginKind::format, "xlsx"}));
    EXPECT_EQ(parse_package_executable_name(package_executable_name("pg")), "pg");
}

}  // namespace
}  // namespace kiv
