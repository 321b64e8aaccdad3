/*
 * Pins down how delivery options are read from JSON: accepted spellings, defaults, error texts,
 * aliases and durations. Most cases go through `parse`, which supplies no fallback and no aliases;
 * the alias test calls the parser in full, and the duration and declared-field tests call the
 * lower-level functions directly. Messages are compared whole, so a change of wording in the
 * parser shows up here.
 */
#include "kiv-protocol/src/delivery/delivery_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-protocol/src/options/option_validation.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

base::Result<ParsedDeliveryOptions> parse(std::string_view primary) {
    // Starts from default options, with an empty fallback object and no aliases, so the result
    // depends on `primary` alone.
    return parse_delivery_options(DeliveryOptions{}, Json::parse(primary), Json::object(), {});
}

TEST(DeliveryOptions, ReadsEachOptionAndKeepsDefaultsForNull) {
    auto parsed = parse(R"({"if_exists": "number", "atomic": false, "temp_dir": "", "retries": " +3 ",
                            "connect_timeout": "250ms", "timeout": 2})");
    ASSERT_TRUE(parsed) << parsed.error().message;
    // White space and a plus sign are allowed around the digits of a string, and a bare 2 means
    // seconds. The empty `temp_dir` is a value of its own, unlike the nulls below, which leave the
    // default in place.
    EXPECT_EQ(parsed->options, (DeliveryOptions{IfExists::number, false, "", 3, 250ms, 2s}));
    auto nulls = parse(R"({"if_exists": null, "atomic": null, "retries": null, "timeout": null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->options, DeliveryOptions{});
    // 4294967295 is the largest unsigned 32-bit value; one more is refused in the next test.
    for (std::string_view retries : {"3", "\"3\"", "4294967295"}) {
        EXPECT_TRUE(parse(std::string(R"({"retries": )") + std::string(retries) + "}")) << retries;
    }
}

TEST(DeliveryOptions, StopsAtTheFirstBadOption) {
    struct Case {
        std::string options;
        std::string message;
    };
    // The first case has two bad options and expects a message for `if_exists` alone; it also
    // shows that choices are case-sensitive. A retry count of 3.0 is refused although it is whole,
    // since it is written as a fraction. Each message quotes the value as JSON, so strings keep
    // their quotes.
    const Case cases[] = {
        {R"({"if_exists": "Overwrite", "atomic": 1})",
         "`if_exists` must be one of `overwrite`, `error`, `number`, got \"Overwrite\""},
        {R"({"atomic": "yes"})", "`atomic` must be true or false, got \"yes\""},
        {R"({"temp_dir": 5})", "`temp_dir` must be a path, got 5"},
        {R"({"retries": 3.5})", "`retries` must be a whole number, got 3.5"},
        {R"({"retries": 3.0})", "`retries` must be a whole number, got 3.0"},
        {R"({"retries": -1})", "`retries` must be a whole number, got -1"},
        {R"({"retries": 4294967296})", "`retries` must be a whole number, got 4294967296"},
        {R"({"retries": "three"})", "`retries` must be a whole number, got \"three\""},
        {R"({"retries": "+"})", "`retries` must be a whole number, got \"+\""},
        {R"({"timeout": "2d"})",
         "`timeout` must be a duration such as `30s`, `5m` or a number of seconds, got \"2d\""},
        {R"({"connect_timeout": true})",
         "`connect_timeout` must be a duration such as `30s`, `5m` or a number of seconds, got true"},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.options);
        ASSERT_FALSE(parsed) << c.options;
        EXPECT_EQ(parsed.error().message, c.message);
    }
}

TEST(DeliveryOptions, AliasesAndFallbackWithWarnings) {
    std::vector<OptionAlias> aliases{{"overwrite_mode", "if_exists"}};
    auto parsed = parse_delivery_options(DeliveryOptions{}, Json::parse(R"({"overwrite_mode": "error"})"),
                                         Json::parse(R"({"if_exists": "number", "retries": 2})"), aliases);
    ASSERT_TRUE(parsed);
    // The old name in the primary object beats the proper name in the fallback: `error` wins over
    // `number`. `retries` is absent from the primary object, so the fallback's 2 applies.
    EXPECT_EQ(parsed->options.if_exists, IfExists::error);
    EXPECT_EQ(parsed->options.retries, 2u);
    EXPECT_EQ(parsed->warnings, std::vector<std::string>{"`overwrite_mode` is deprecated; use `if_exists`"});
}

TEST(DeliveryOptions, Durations) {
    struct Case {
        std::string value;
        // Empty for a value that must be refused.
        std::optional<std::chrono::nanoseconds> expected;
    };
    // A string without a unit counts as seconds, and white space may stand around the number and
    // the unit, U+00A0 and U+3000 included. Units are lower case. An exponent is refused inside a
    // string but accepted in a JSON number, where 1e300 is capped at the largest duration.
    // Negative zero passes as zero while -5 does not.
    const Case cases[] = {
        {"\"30s\"", 30s},
        {"\"30\"", 30s},
        {"\" 30 s \"", 30s},
        {"\"\u00a030\u3000s\"", 30s},
        {"\"0.5m\"", 30s},
        {"\"250ms\"", 250ms},
        {"\"2h\"", 2h},
        {"\"90m\"", 90min},
        {"\"1.5h\"", 90min},
        {"\".5\"", 500ms},
        {"\"2.\"", 2s},
        {"30", 30s},
        {"-0.0", 0s},
        {"1e300", std::chrono::nanoseconds::max()},
        {"\"2d\"", std::nullopt},
        {"\"-5\"", std::nullopt},
        {"\"1e3\"", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"\"30S\"", std::nullopt},
        {"\"1 2\"", std::nullopt},
        {"\"1.2.3\"", std::nullopt},
        {"\".\"", std::nullopt},
        {"-5", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        auto duration = parse_duration_option(Json::parse(c.value));
        if (c.expected) {
            ASSERT_TRUE(duration) << c.value;
            EXPECT_EQ(*duration, *c.expected) << c.value;
        } else {
            ASSERT_FALSE(duration) << c.value;
            // No option name stands in front here, unlike in the messages of the whole parser
            // above.
            EXPECT_EQ(duration.error().message,
                      "must be a duration such as `30s`, `5m` or a number of seconds, got " +
                          Json::parse(c.value).dump());
        }
    }
}

TEST(DeliveryOptions, DeclaredFieldsRejectUndeclaredRetries) {
    std::vector<OptionField> fields = delivery_option_fields();
    // Asserted, not just expected, because the next line indexes the first field.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].choices, (std::vector<std::string>{"overwrite", "error", "number"}));
    auto messages =
        validate_options(PluginKind::destination, "local", fields,
                         Json::parse(R"({"if_exists": "replace", "atomic": true, "retries": 2})"));
    // Validation collects the messages instead of stopping at the first. The unknown option is
    // reported ahead of the bad value although it comes last in the JSON. `retries` is unknown
    // here because the three declared fields leave it out, while `parse_delivery_options` does
    // read it.
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "unknown option `retries` for destination `local`; expected one of if_exists, atomic, temp_dir",
            "`if_exists` must be one of `overwrite`, `error`, `number`"}));
}

}  // namespace
}  // namespace kiv
