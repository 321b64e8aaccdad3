/*
 * Fixes the text form of a lock's holder in both directions. holder_text() writes one exact JSON
 * layout, while parse_holder() accepts more than that, such as other field orders, additional
 * fields and a plain array, and returns nothing for text it can't use. describe_lock_holder()
 * turns the same holder into the words used in messages.
 */
#include "kiv-core/src/runs/holder.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Its values match the `fields` text in the parsing test, where the parsed holder is compared with
// this one.
const Holder holder{"20260901T060000Z-k3fa", "build-7", 4242, "2026-09-01T06:00:00Z"};

TEST(LockHolder, WrittenAsPrettyJsonInFieldOrder) {
    EXPECT_EQ(holder_text(holder),
              "{\n"
              "  \"run_id\": \"20260901T060000Z-k3fa\",\n"
              "  \"host\": \"build-7\",\n"
              "  \"pid\": 4242,\n"
              "  \"started_at\": \"2026-09-01T06:00:00Z\"\n"
              "}\n");
    Holder odd{"r", "Zürich \"7\"", 4294967295u, "t"};
    EXPECT_EQ(holder_text(odd),
              "{\n  \"run_id\": \"r\",\n  \"host\": \"Zürich \\\"7\\\"\",\n  \"pid\": 4294967295,\n"
              "  \"started_at\": \"t\"\n}\n");
    EXPECT_EQ(parse_holder(holder_text(odd)), odd);
}

// An array is read by position and needs exactly four values, so swapped ones fail on their types.
// Unknown fields are let through, but a name that occurs twice in the outer object is refused,
// even an unknown one; inside an unknown field's value, repeats don't matter. After the closing
// bracket only white space may follow.
TEST(LockHolder, ReadsObjectsAndArraysAndNothingElse) {
    const std::string fields =
        R"("run_id": "20260901T060000Z-k3fa", "host": "build-7", "pid": 4242, "started_at": "2026-09-01T06:00:00Z")";
    // A pid must be a whole number from 0 to 4294967295: -1, 4294967296, 42.0 and the text "4242"
    // are each refused. The case made with substr() drops the last five characters, which cuts the
    // text off inside the final string, as a half-written file would.
    const std::pair<std::string, bool> cases[] = {
        {"{" + fields + "}", true},
        {"{" + fields + "}\n\n  \t", true},
        {" \n{" + fields + "}", true},
        {R"({"started_at": "2026-09-01T06:00:00Z", "pid": 4242, "host": "build-7", "run_id": "20260901T060000Z-k3fa"})",
         true},
        {"{" + fields + R"(, "future": {"x": [1, 2]}})", true},
        {"{" + fields + R"(, "future": {"x": 1, "x": 2}})", true},
        {R"(["20260901T060000Z-k3fa", "build-7", 4242, "2026-09-01T06:00:00Z"])", true},
        {"", false},
        {"{}", false},
        {"[]", false},
        {"null", false},
        {"{" + fields + "} x", false},
        {"{" + fields + "}{}", false},
        {"{" + fields.substr(0, fields.size() - 5), false},
        {"{" + fields + R"(, "pid": 4242})", false},
        {"{" + fields + R"(, "future": 1, "future": 2})", false},
        {R"({"run_id": "20260901T060000Z-k3fa", "host": "build-7", "pid": 4242})", false},
        {R"(["20260901T060000Z-k3fa", "build-7", 4242])", false},
        {R"(["20260901T060000Z-k3fa", "build-7", 4242, "2026-09-01T06:00:00Z", 1])", false},
        {R"(["build-7", "20260901T060000Z-k3fa", "2026-09-01T06:00:00Z", 4242])", false},
        {R"({"run_id": 1, "host": "build-7", "pid": 4242, "started_at": "t"})", false},
        {R"({"run_id": "r", "host": null, "pid": 4242, "started_at": "t"})", false},
        {R"({"run_id": "r", "host": "h", "pid": "4242", "started_at": "t"})", false},
        {R"({"run_id": "r", "host": "h", "pid": -1, "started_at": "t"})", false},
        {R"({"run_id": "r", "host": "h", "pid": 4294967296, "started_at": "t"})", false},
        {R"({"run_id": "r", "host": "h", "pid": 42.0, "started_at": "t"})", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(parse_holder(text).has_value(), valid) << text;
    // The table only asks whether a text is accepted; this compares the values that come out.
    EXPECT_EQ(parse_holder("{" + fields + "}"), holder);
    // The two ends of the range are valid, so a pid of 0 must not be taken for a missing one.
    EXPECT_EQ(parse_holder(R"({"run_id": "r", "host": "h", "pid": 0, "started_at": "t"})")->pid, 0u);
    EXPECT_EQ(parse_holder(R"({"run_id": "r", "host": "h", "pid": 4294967295, "started_at": "t"})")->pid,
              4294967295u);
}

TEST(LockHolder, DescribedForMessages) {
    EXPECT_EQ(describe_lock_holder(holder),
              "run 20260901T060000Z-k3fa, started 2026-09-01T06:00:00Z on build-7 (process 4242)");
}

}  // namespace
}  // namespace kiv
