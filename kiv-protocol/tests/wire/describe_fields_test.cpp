/*
 * Checks how a plugin's `describe` reply is read, and the exact error texts for malformed ones.
 * Most cases pass through deserialize_envelope as a whole reply, while the later tests call the
 * readers for a single connection or option field. A field may be written as a JSON object or as a
 * list of values in declaration order, and both forms are covered. One bad field anywhere makes
 * the whole reply an error.
 */
#include <gtest/gtest.h>

#include "kiv-protocol/src/wire/field_readers.h"
#include "kiv-protocol/src/wire/replies.h"

namespace kiv {
namespace {

// The payload is spliced in after a comma, so it must hold at least one `"key":value` pair without
// outer braces. A read error is passed on to the caller.
base::Result<reply::Describe> describe(std::string_view payload) {
    auto object = Json::parse(R"({"type":"describe",)" + std::string(payload) + "}");
    auto read = deserialize_envelope(object);
    if (!read) return std::unexpected(read.error());
    return std::get<reply::Describe>(read->response);
}

// Gives an empty string when the reply reads well, so a case that should fail but doesn't shows up
// as a mismatch with its expected text.
std::string describe_error(std::string_view payload) {
    auto read = describe(payload);
    return read ? "" : read.error().message;
}

TEST(DescribeReply, DefaultsAndNones) {
    auto bare = describe(R"("connection_fields":[])");
    ASSERT_TRUE(bare) << bare.error().message;
    EXPECT_TRUE(bare->connection_fields.empty());
    EXPECT_TRUE(bare->option_fields.empty());
    EXPECT_FALSE(bare->identifier_quote);
    EXPECT_FALSE(bare->message_limit);

    // Null and a missing key both leave these two members unset, and the unknown key `version` is
    // ignored.
    auto nulls =
        describe(R"("connection_fields":[],"identifier_quote":null,"message_limit":null,"version":3)");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->identifier_quote);
    EXPECT_FALSE(nulls->message_limit);

    // A limit of 0 is a real value and must not be confused with an unset one.
    auto full = describe(R"("connection_fields":[{"name":"host"}],"identifier_quote":"\"","message_limit":0,)"
                         R"("option_fields":[{"name":"sep","type":"char"}])");
    ASSERT_TRUE(full) << full.error().message;
    // Members not named in the initializer keep their defaults, so this also checks that nothing
    // else was filled in.
    EXPECT_EQ(full->connection_fields, std::vector<ConnectionField>{ConnectionField{.name = "host"}});
    ASSERT_EQ(full->option_fields.size(), 1u);
    EXPECT_EQ(full->option_fields[0].type, OptionType::char_);
    EXPECT_EQ(full->identifier_quote, "\"");
    EXPECT_EQ(full->message_limit, 0u);
}

TEST(DescribeReply, ReaderTexts) {
    struct Case {
        const char* payload;
        const char* error;
    };
    // Null is refused for lists, strings and booleans, even where the key may be left out. A u64
    // must be written as an integer, so 2000.0 fails, and its text shows the number without the
    // fraction. When an option field lacks both required keys, `name` is reported first. In list
    // form, `["limit"]` is too short because the type, in second place, is required too.
    const Case cases[] = {
        {R"("option_fields":[])", "missing field `connection_fields`"},
        {R"("connection_fields":[],"option_fields":null)", "invalid type: null, expected a sequence"},
        {R"("connection_fields":[],"message_limit":-1)", "invalid value: integer `-1`, expected u64"},
        {R"("connection_fields":[],"message_limit":2000.0)",
         "invalid type: floating point `2000`, expected u64"},
        // A bad field deep in the list fails the whole reply.
        {R"("connection_fields":[{"name":"a"},{"name":"b","required":null}])",
         "invalid type: null, expected a boolean"},
        {R"("connection_fields":[{"description":"d"}])", "missing field `name`"},
        {R"("connection_fields":[{"name":"a","description":null}])", "invalid type: null, expected a string"},
        {R"("connection_fields":["host"])",
         R"(invalid type: string "host", expected struct ConnectionField)"},
        {R"("connection_fields":[[]])", "invalid length 0, expected struct ConnectionField with 9 elements"},
        {R"("connection_fields":[["a","",false,false,null,null,false,null,[],1]])",
         "invalid length 10, expected 9 elements in sequence"},
        {R"("connection_fields":[{"name":"a","kind":"Integer"}])",
         "unknown variant `Integer`, expected one of `string`, `integer`, `boolean`, `path`, `duration`, "
         "`map`"},
        {R"("connection_fields":[{"name":"a","kind":{"integer":1}}])",
         "invalid type: integer `1`, expected unit"},
        {R"("connection_fields":[{"name":"a","choices":["x",1]}])",
         "invalid type: integer `1`, expected a string"},
        {R"("connection_fields":[],"option_fields":[{"name":"limit"}])", "missing field `type`"},
        {R"("connection_fields":[],"option_fields":[{"type":"integer"}])", "missing field `name`"},
        {R"("connection_fields":[],"option_fields":[{}])", "missing field `name`"},
        {R"("connection_fields":[],"option_fields":[["limit"]])",
         "invalid length 1, expected struct OptionField with 8 elements"},
        {R"("connection_fields":[],"option_fields":[7])",
         "invalid type: integer `7`, expected struct OptionField"},
        {R"("connection_fields":[],"option_fields":[{"name":"n","type":"integer","min":"1"}])",
         R"(invalid type: string "1", expected f64)"},
        {R"("connection_fields":[],"option_fields":[{"name":"n","type":"float"}])",
         "unknown variant `float`, expected one of `string`, `char`, `boolean`, `integer`, `number`, "
         "`strings`, "
         "`list`, `map`, `any`"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_error(c.payload), c.error) << c.payload;
}

TEST(DescribeReply, ConnectionFieldForms) {
    // The default may be any JSON value and is kept as it came, here `{"a":1}`. The kind may be a
    // plain name or a one-key map whose value is empty, `{}` or null; `{"integer":1}` is refused
    // above.
    auto full = read_connection_field(Json::parse(
        R"({"name":"port","description":"d","required":true,"secret":true,"default":{"a":1},)"
        R"("same_as_source":"pg","manual":true,"kind":{"integer":{}},"choices":["1","2"],"extra":[1]})"));
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(*full, (ConnectionField{"port",
                                      "d",
                                      true,
                                      true,
                                      Json::parse(R"({"a":1})"),
                                      "pg",
                                      true,
                                      ConnectionFieldKind::integer,
                                      {"1", "2"}}));

    // A list may stop early once the required name is there: these three values set name,
    // description and `required`, and the other six members take their defaults.
    auto positional = read_connection_field(Json::parse(R"(["port","",true])"));
    ASSERT_TRUE(positional) << positional.error().message;
    EXPECT_EQ(*positional, (ConnectionField{.name = "port", .required = true}));

    // A null default reads as no default, not as a JSON null value.
    auto nones = read_connection_field(Json::parse(R"({"name":"a","default":null,"kind":null,"kind2":1})"));
    ASSERT_TRUE(nones);
    EXPECT_FALSE(nones->default_);
    EXPECT_FALSE(nones->kind);

    EXPECT_EQ(read_connection_field(Json::parse(R"({"name":"a","kind":{"map":null}})"))->kind,
              ConnectionFieldKind::map);
}

// Bounds are floating point, so an integer 1 in the JSON is accepted and read as 1.0.
TEST(DescribeReply, OptionFieldNumbersAreFloats) {
    auto whole = read_option_field(Json::parse(R"({"name":"n","type":{"number":null},"min":1,"max":1.5})"));
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->type, OptionType::number);
    EXPECT_EQ(whole->min, 1.0);
    EXPECT_EQ(whole->max, 1.5);

    // All eight places are filled here: the fifth is the default, the sixth the choices, and the
    // last two the bounds, where null means no bound.
    auto positional = read_option_field(Json::parse(R"(["sep","char","",false,",",[",",";"],null,null])"));
    ASSERT_TRUE(positional) << positional.error().message;
    EXPECT_EQ(positional->default_, Json(","));
    EXPECT_EQ(positional->choices, (std::vector<std::string>{",", ";"}));
    EXPECT_FALSE(positional->min);
}

}  // namespace
}  // namespace kiv
