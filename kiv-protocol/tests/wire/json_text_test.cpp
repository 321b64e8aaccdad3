/*
 * Checks that JSON text carries floats in the shortest digits that read back to the same double,
 * both for single values and inside a whole document.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/json_text.h"

namespace kiv {
namespace {

TEST(JsonText, FloatsInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Widening 0.1f to double exposes the digits 0.10000000149011612. NaN and infinity have no
    // JSON number form and become null.
    Case cases[] = {
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {190.2235649546828, "190.2235649546828"},  // the JSON library writes one digit more
        {1e21, "1e+21"},
        {2.5e-8, "2.5e-08"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_json_text(c.value), c.text) << c.value;
    Json document = Json::parse(R"({"a":[1,-2,18446744073709551615,true,null,"x\"\n"],"b":{"c":2.5}})");
    // The same value as in the table, now reached through a document.
    document["d"] = 190.2235649546828;
    EXPECT_EQ(json_text(document),
              R"({"a":[1,-2,18446744073709551615,true,null,"x\"\n"],"b":{"c":2.5},"d":190.2235649546828})");
}

}  // namespace
}  // namespace kiv
