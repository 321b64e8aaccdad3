/*
 * Compares the direct reader for `execute` and `check` envelopes with the general JSON parser.
 * Bodies in the exact form it knows must give the same value as the parser. Bodies that differ in
 * any listed way must be declined, after which the route used for frame bodies has to agree with
 * the parser, on the value or on the failure.
 */
#include "kiv-protocol/src/wire/sql_envelope.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/frames.h"

namespace kiv {
namespace {

base::Result<Json> parsed(std::string_view body) { return parse_json_body(std::as_bytes(std::span(body))); }

// The host's form is read without the parser, into the value the parser gives: the same
// members in the same order, numbers unsigned, every escape decoded.
TEST(SqlEnvelope, TheHostsFormReadsAsTheParserReadsIt) {
    const std::string cases[] = {
        R"({"id":4,"type":"execute","sql":"select 1","row_limit":101})",
        R"({"id":0,"type":"check","sql":""})",
        R"({"id":18446744073709551615,"type":"execute","sql":"x"})",
        R"({"id":1,"type":"execute","sql":"a\"b\\c\/d\b\f\n\r\t\u0001\u001f\u00e9\u4E2D é 中 😀"})",
        std::string(R"({"id":2,"type":"execute","sql":")") + std::string(100000, 'x') + "\\n\"}",
    };
    for (const std::string& body : cases) {
        // The trace is cut because the last body is over 100000 bytes long.
        SCOPED_TRACE(body.substr(0, 80));
        const auto read = read_sql_envelope(body);
        ASSERT_TRUE(read);
        const Json expected = Json::parse(body);
        EXPECT_EQ(*read, expected);
        EXPECT_EQ(read->dump(), expected.dump());
        // Equality in the JSON library treats signed and unsigned 4 as equal, so the number's kind
        // needs its own check.
        EXPECT_EQ((*read)["id"].is_number_unsigned(), true);
    }
}

// Anything else is left to the parser, which reads it or names its fault as before.
TEST(SqlEnvelope, OtherBodiesAreLeftToTheParser) {
    // Some of these are valid JSON in another form, such as the extra space, the reordered members
    // or the surrogate pair. Others are malformed, such as the leading zero or the cut escape.
    // 18446744073709551616 is one past the unsigned 64-bit range.
    const std::string cases[] = {
        R"({"id": 4,"type":"execute","sql":"x"})",
        R"({"id":04,"type":"execute","sql":"x"})",
        R"({"id":18446744073709551616,"type":"execute","sql":"x"})",
        R"({"type":"execute","id":4,"sql":"x"})",
        R"({"id":4,"type":"executes","sql":"x"})",
        R"({"id":4,"type":"check","sql":"x","row_limit":1})",
        R"({"id":4,"type":"execute","sql":"x","row_limit":01})",
        R"({"id":4,"type":"execute","sql":"x"} )",
        R"({"id":4,"type":"execute","sql":"x"}x)",
        R"({"id":4,"type":"execute","sql":"\ud83d\ude00"})",
        R"({"id":4,"type":"execute","sql":"\ud800"})",
        R"({"id":4,"type":"execute","sql":"\x41"})",
        R"({"id":4,"type":"execute","sql":"\u12"})",
        R"({"id":4,"type":"execute","sql":"x\"})",
        "{\"id\":4,\"type\":\"execute\",\"sql\":\"tab\there\"}",
        "{\"id\":4,\"type\":\"execute\",\"sql\":\"\xff\"}",
        "{\"id\":4,\"type\":\"execute\",\"sql\":\"\xc3\\u0041\"}",
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read_sql_envelope(body));
        const auto through_frames = parsed(body);
        // Json::parse throws on malformed text, and that decides which outcome is expected, so the
        // table needs no flag per case.
        try {
            const Json expected = Json::parse(body);
            ASSERT_TRUE(through_frames) << through_frames.error().message;
            EXPECT_EQ(*through_frames, expected);
        } catch (const Json::exception&) {
            EXPECT_FALSE(through_frames);
        }
    }
}

}  // namespace
}  // namespace kiv
