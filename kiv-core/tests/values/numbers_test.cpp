/*
 * Calls the number filters directly, with no template environment in between. `filtered` folds
 * success and failure into one string, so a table row can state either outcome in the same field.
 * The masking test goes through the same helper, after registering a secret that no later step
 * here removes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/values/number_filters.h"

namespace kiv {
namespace {

using jinja::Value;
using Keywords = std::vector<std::pair<std::string, Value>>;

// Failures come back as "error: " plus the message, which drops the error kind. `tag` must name a
// known locale, because the lookup result is dereferenced without a check.
std::string filtered(NumberFilter filter, std::vector<Value> positional, Keywords kw = {},
                     const char* tag = "en") {
    jinja::Arguments args(std::move(positional), std::move(kw));
    auto v = apply_number_filter(filter, *numbers::find_locale(tag), args);
    if (!v) return "error: " + v.error().message();
    return v->as_string();
}

TEST(ValuesNumbers, TheTextInAnErrorIsMasked) {
    ::setenv("KIV_TEST_NUMBER_SECRET", "hunter2-number", 1);
    // What is registered is an expression naming the variable, not the secret itself, yet its
    // value is what gets masked. The variable is therefore set first.
    register_secret_values(nlohmann::ordered_json("{{ env_var('KIV_TEST_NUMBER_SECRET') }}"));
    EXPECT_EQ(filtered(NumberFilter::number, {Value("id hunter2-number")}),
              "error: `number` needs a number, but got the text \"id *****\"");
}

TEST(ValuesNumbers, FiltersReadTheirArgumentsInOrder) {
    // `expected` holds either the formatted text or the prefixed error message.
    struct Case {
        NumberFilter filter;
        std::vector<Value> args;
        Keywords kw;
        const char* expected;
    };
    // The rows fix rounding and argument rules. 1234.5 gives 1,235 and 1250000 gives 1.3M, where
    // rounding half to even would give 1,234 and 1.2M. A `decimals` keyword wins over the
    // positional one, but a currency code given both ways is an error. A none value prints as
    // empty text, though a bad currency code beside it is still reported. 0.004 at two decimals
    // rounds to zero and loses its plus sign.
    const Case cases[] = {
        {NumberFilter::number, {Value(1234.5)}, {}, "1,235"},
        {NumberFilter::number, {Value(2), Value(1)}, {{"decimals", 3}}, "2.000"},
        {NumberFilter::number, {Value(" 12.5 "), Value(1)}, {}, "12.5"},
        {NumberFilter::number, {Value(1), Value(13)}, {}, "error: `decimals` must be between 0 and 12"},
        {NumberFilter::number, {Value(1), Value(12)}, {}, "1.000000000000"},
        {NumberFilter::number,
         {Value("12,5")},
         {},
         "error: `number` needs a number, but got the text \"12,5\""},
        {NumberFilter::number,
         {Value("true")},
         {},
         "error: `number` needs a number, but got the text \"true\""},
        {NumberFilter::number, {Value(true)}, {}, "error: `number` needs a number, but got bool"},
        {NumberFilter::number, {Value::none()}, {}, ""},
        {NumberFilter::number, {Value("nan")}, {}, "NaN"},
        {NumberFilter::number, {Value(1)}, {{"digits", 2}}, "error: unknown keyword argument 'digits'"},
        {NumberFilter::percent, {Value(0.5)}, {}, "50.0%"},
        {NumberFilter::compact, {Value(1250000)}, {}, "1.3M"},
        {NumberFilter::currency, {Value(1234.5), Value("EUR")}, {}, "€1,235"},
        {NumberFilter::currency, {Value(1234.5)}, {{"code", Value("USD")}, {"decimals", 2}}, "$1,234.50"},
        {NumberFilter::currency,
         {Value(1), Value("EUR")},
         {{"code", Value("USD")}},
         "error: unknown keyword argument 'code'"},
        {NumberFilter::currency,
         {Value(1)},
         {},
         "error: `currency` needs a currency code, like `currency('EUR')`"},
        {NumberFilter::currency,
         {Value::none(), Value("eur")},
         {},
         "error: `currency('eur')`: the code must be three capital letters (ISO 4217), like `EUR`"},
        {NumberFilter::signed_number, {Value(1234)}, {}, "+1,234"},
        {NumberFilter::signed_number, {Value("-3")}, {}, "\u22123"},
        {NumberFilter::signed_number, {Value(0.004), Value(2)}, {}, "0.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(filtered(c.filter, c.args, c.kw), c.expected) << c.expected;
    // German needs a decimal comma and a no-break space before the percent sign; an ordinary space
    // would fail here.
    EXPECT_EQ(filtered(NumberFilter::percent, {Value(0.5)}, {}, "de"), "50,0\u00A0%");
    // Calls the filter without `filtered`, since that helper would lose the error kind.
    jinja::Arguments negative({Value(1), Value(-1)});
    EXPECT_EQ(apply_number_filter(NumberFilter::number, numbers::default_locale(), negative).error().kind,
              jinja::ErrorKind::bad_conversion);
}

}  // namespace
}  // namespace kiv
