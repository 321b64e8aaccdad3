/*
 * Parses a small plugin index, lists the plugins of one kind from it and answers the numbered
 * question about them. The order of that list matters twice: it sets the numbers shown, and it
 * decides which package a name stands for when several offer it.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/init/plugin_choices.h"
#include "lib/term/tests/scripted_streams.h"

namespace kiv {
namespace {

// An entry with `provides` can offer plugins of several kinds, while one with `kind` offers a
// single plugin under its own name. `duck` and `pg` each come from two packages, and `ducklings`
// has no description.
const char* const index_text = R"({"schema": 1, "plugins": [
    {"name": "warehouse_kit", "description": "Several at once",
     "provides": ["source/pg", "destination/s3", "source/duck", "format/xlsx"], "versions": []},
    {"name": "duck", "kind": "source", "description": "DuckDB files", "versions": []},
    {"name": "pgx", "description": "Another pg", "provides": ["source/pg"], "versions": []},
    {"name": "ducklings", "kind": "source", "versions": []},
    {"name": "mail", "kind": "destination", "description": "E-mail", "versions": []}]})";

// Every entry ends with a blank, so the expected strings do too.
std::string names(const std::vector<PluginChoice>& choices) {
    std::string text;
    for (const PluginChoice& choice : choices) text += choice.plugin.name + "@" + choice.package.name + " ";
    return text;
}

TEST(PluginChoices, TheKindsPluginsSortedByNameWithRegistryOrderForEqualNames) {
    auto index = parse_plugin_index(index_text, "test");
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(names(plugin_choices(*index, PluginKind::source)),
              "duck@warehouse_kit duck@duck ducklings@ducklings pg@warehouse_kit pg@pgx ");
    EXPECT_EQ(names(plugin_choices(*index, PluginKind::destination)), "mail@mail s3@warehouse_kit ");
    EXPECT_EQ(names(plugin_choices(*index, PluginKind::format)), "xlsx@warehouse_kit ");
}

TEST(PluginChoices, TheQuestionListsPluginsWithTheirPackagesDescription) {
    auto index = parse_plugin_index(index_text, "test");
    ASSERT_TRUE(index);
    const std::vector<PluginChoice> sources = plugin_choices(*index, PluginKind::source);
    // Names and numbers can be mixed, and the typed order is kept. `pg` takes row 4, the first of
    // its two rows, 3 is `ducklings`, and `duck` takes row 1.
    term::testing::ScriptedStreams scripted("pg,3,duck\n");
    auto chosen = prompt_plugin_choice(scripted.streams(), "Destinations", sources, true);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(names(*chosen), "pg@warehouse_kit ducklings@ducklings duck@warehouse_kit ");
    EXPECT_EQ(scripted.written(),
              "  1) duck               Several at once\n"
              "  2) duck               DuckDB files\n"
              "  3) ducklings          \n"
              "  4) pg                 Several at once\n"
              "  5) pg                 Another pg\n"
              "Destinations: ");
}

}  // namespace
}  // namespace kiv
