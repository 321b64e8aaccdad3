/*
 * Checks how JSON values become text, once with sorted keys and once indented with secrets masked,
 * and how records are counted by name.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/count_named.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

TEST(CanonicalJson, SortsKeysAtEveryDepthAndKeepsArrayOrder) {
    // Keys sort by their bytes, so `B` comes before `a`. The ordered JSON type keeps insertion
    // order, so sorting takes explicit work.
    const Json value = Json::parse(R"({"b": 1, "a": [{"d": 2, "c": 3}, 2, 1], "B": {"z": null, "é": true}})");
    EXPECT_EQ(canonical_json_text(value), R"({"B":{"z":null,"é":true},"a":[{"c":3,"d":2},2,1],"b":1})");
    // The value read is left as it was.
    EXPECT_EQ(value.begin().key(), "b");
}

TEST(PrettyJsonText, IndentsByTwoAndEndsWithOneLineFeed) {
    const Json value = Json::parse(R"({"a": [], "b": {}, "c": [1, "ü\n"], "d": 1.5})");
    // Empty arrays and objects stay on one line, and `ü` is written as it is, not as an escape.
    EXPECT_EQ(pretty_json_text(value),
              "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    \"ü\\n\"\n  ],\n  \"d\": 1.5\n}\n");
}

TEST(PrettyJsonText, MasksRegisteredSecrets) {
    // The writer is given no store, so it masks with the shared one; values must be registered
    // before the text is made.
    secret_store().register_literal_values({"s3cr3t-manifest"});
    EXPECT_EQ(pretty_json_text(Json{{"meta", {{"note", "uses s3cr3t-manifest here"}}}}),
              "{\n  \"meta\": {\n    \"note\": \"uses ***** here\"\n  }\n}\n");
}

TEST(CountNamed, CountsExactNamesOnly) {
    // A struct with nothing but a `name` will do, so the count relies on no other member.
    struct Named {
        std::string name;
    };
    const std::vector<Named> records{{"a"}, {"ab"}, {"a"}, {"A"}, {""}};
    EXPECT_EQ(count_named(records, "a"), 2u);
    EXPECT_EQ(count_named(records, ""), 1u);
    EXPECT_EQ(count_named(records, "b"), 0u);
}

}  // namespace
}  // namespace kiv
