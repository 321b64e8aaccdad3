/*
 * Sends sample requests and replies through their writer and then their reader, and checks that
 * writing the result again gives the same text. Comparing text avoids needing equality on the
 * message types and also covers member order. Separate cases pin the messages for unreadable
 * requests and the exact form of replies with unset members. Replies pass as JSON values, while
 * requests are serialized to text and parsed in between.
 */
#include <gtest/gtest.h>

#include "kiv-protocol/src/wire/replies.h"
#include "kiv-protocol/src/wire/requests.h"

namespace kiv {
namespace {

// What the host writes, a plugin reads back unchanged, and the reverse for replies: both
// directions go through one table per message.
TEST(MessageMirror, RequestsReadBackAsWritten) {
    // The settings are listed as `b` before `a`, so a reader that reordered them would change the
    // text written the second time.
    ResultSetSpec spec{"sales", "q1",
                       2,       "B2",
                       true,    {{"b", Json{{"width", 3}}}, {"a", Json::object()}},
                       false,   Json{{"theme", "plain"}}};
    // Several kinds appear twice, with optional members set and unset or with flags flipped, since
    // a single sample would leave one branch untried.
    const PluginRequest requests[] = {
        request::Hello{1, 1, "1.2.3", PluginId{PluginKind::source, "pg"}},
        request::Hello{1, 2, "unreleased", std::nullopt},
        request::Describe{},
        request::Validate{Json{{"sheet", "x"}}},
        request::ValidateConnection{Json{{"host", nullptr}}, {"host"}},
        request::Open{Json{{"path", "a.db"}}, true, true},
        request::Open{Json{{"path", "a.db"}}, false, false},
        request::Execute{"SELECT 1", 10},
        request::Check{"SELECT 2"},
        request::Write{"out.xlsx",
                       "xlsx",
                       Json::object(),
                       {spec, ResultSetSpec{"b", "q2", 1, {}, {}, {}, {}, {}}},
                       Json{{"t", 1}}},
        request::ResultSetEnd{},
        request::Deliver{std::nullopt,
                         std::nullopt,
                         {DeliveryFile{"a", "b"}, DeliveryFile{"c", std::nullopt}},
                         Json::object(),
                         Json{{"retries", 2}},
                         DeliveryMessage{"T", "text", std::nullopt, "m.md"}},
        request::Load{"rates"},
        request::Close{},
        request::Cancel{},
    };
    for (const auto& request : requests) {
        auto text = serialize_envelope(7, request);
        ASSERT_TRUE(text);
        auto received = deserialize_request(Json::parse(*text));
        ASSERT_TRUE(received) << *text << ": " << received.error().message;
        EXPECT_EQ(received->id, 7u);
        // A member that is written but not read back would be missing from this second text, and
        // so would show as a difference.
        EXPECT_EQ(*serialize_envelope(7, received->request), *text);
    }
}

TEST(MessageMirror, UnreadableRequests) {
    struct Case {
        const char* json;
        const char* error;
    };
    // The `execute` case has no id, yet the fault named is the missing `sql`: an id is optional.
    // When one is given it must fit an unsigned 64-bit integer, so -1 is refused by value rather
    // than by type.
    const Case cases[] = {
        {R"([1])", "invalid type: sequence, expected struct Envelope"},
        {R"({"id":1})", "missing field `type`"},
        {R"({"type":"execute"})", "missing field `sql`"},
        {R"({"id":-1,"type":"close"})", "invalid value: integer `-1`, expected u64"},
        {R"({"type":"open","connection":{},"read_only":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"type":"hello","min_version":1,"max_version":1,"core_version":"x","plugin":"pg"})",
         "`pg` isn't `<kind>/<name>` (e.g. `destination/s3`)"},
    };
    for (const auto& c : cases) {
        auto received = deserialize_request(Json::parse(c.json));
        ASSERT_FALSE(received) << c.json;
        EXPECT_EQ(received.error().message, c.error);
    }
    // Only the start of the message is compared, because the list of variants goes on past the two
    // shown.
    auto unknown = deserialize_request(Json::parse(R"({"type":"shout"})"));
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(
        unknown.error().message.starts_with("unknown variant `shout`, expected one of `hello`, `describe`"));
}

TEST(MessageMirror, RepliesReadBackAsWritten) {
    // This field has a default but leaves the optional after it unset; the exact text at the end
    // of the test shows how both are written.
    ConnectionField path{
        "path", "the file", true, false, Json("a.db"), std::nullopt, false, ConnectionFieldKind::path, {}};
    OptionField sheet{"sheet", OptionType::strings, "", false, std::nullopt, {"a", "b"}, 1.0, std::nullopt};
    // NoResult is sent both without and with its number, so the unset and the set form are each
    // read back.
    const Response replies[] = {
        reply::Hello{
            1, PluginKind::format, "xlsx", "2.0", {"validate"}, {PluginId{PluginKind::format, "xlsx"}}},
        reply::VersionMismatch{2, 3},
        reply::Describe{{path}, {sheet}, "`", 2000},
        reply::Validated{{"bad"}, {"odd"}},
        reply::Ok{},
        reply::Result{{"a", "b"}},
        reply::ResultEnd{5},
        reply::NoResult{std::nullopt},
        reply::NoResult{3},
        reply::Written{{"out.xlsx"}, {}},
        reply::Delivered{"s3://b/k", 2},
        reply::Loaded{"\"t\"", 4, "slow"},
        reply::Error{"boom", "query", "sqlite/query-failed"},
        reply::Log{LogLevel::Trace, "m", Json{{"n", 3}}},
        reply::Progress{"copying", 3, 10},
    };
    for (const auto& response : replies) {
        auto written = serialize_reply(4, response);
        auto received = deserialize_envelope(written);
        ASSERT_TRUE(received) << written.dump() << ": " << received.error().message;
        EXPECT_EQ(received->id, 4u);
        // The index tells which alternative the reader chose, so a reply taken for another type
        // fails here and not just in the text below.
        EXPECT_EQ(received->response.index(), response.index());
        EXPECT_EQ(serialize_reply(4, received->response).dump(), written.dump());
    }
    // Unset optionals, the envelope's id included, are left out rather than written as null.
    EXPECT_EQ(serialize_reply(std::nullopt, reply::NoResult{}).dump(), R"({"type":"no_result"})");
    // Empty lists are still written, as `[]` for `choices` and `option_fields`, while the two
    // unset members at the end of Describe leave no trace. The string also pins the member order.
    EXPECT_EQ(
        serialize_reply(std::nullopt, reply::Describe{{path}, {}, std::nullopt, std::nullopt}).dump(),
        R"({"type":"describe","connection_fields":[{"name":"path","description":"the file","required":true,)"
        R"("secret":false,"default":"a.db","manual":false,"kind":"path","choices":[]}],"option_fields":[]})");
}

}  // namespace
}  // namespace kiv
