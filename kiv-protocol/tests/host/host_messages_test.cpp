/*
 * Holds the exact texts that pass between the host and its plugins, and those shown to the user.
 * Requests are serialized and compared as whole JSON strings, so the order of keys and the fields
 * left out count as much as the values. Replies go the other way: JSON is parsed, read into an
 * envelope, and either its values or the precise error message is checked. The last test turns
 * each kind of plugin error into its display text. A change of wording or field order in the code
 * under test has to be made here too.
 */
#include <gtest/gtest.h>

#include "kiv-protocol/src/host/plugin_error.h"
#include "kiv-protocol/src/wire/replies.h"
#include "kiv-protocol/src/wire/requests.h"

namespace kiv {
namespace {

// Takes for granted that the request can be serialized; the one that can't is checked through
// serialize_envelope itself.
std::string wire(std::optional<std::uint64_t> id, const PluginRequest& request) {
    return *serialize_envelope(id, request);
}

TEST(HostRequests, WireForms) {
    EXPECT_EQ(wire(3, request::Describe{}), R"({"id":3,"type":"describe"})");
    // An envelope without an id has no `id` key at all, rather than a null one.
    EXPECT_EQ(wire(std::nullopt, request::Close{}), R"({"type":"close"})");
    EXPECT_EQ(wire(std::nullopt, request::Hello{1, 1, "unreleased", std::nullopt}),
              R"({"type":"hello","min_version":1,"max_version":1,"core_version":"unreleased"})");
    // The plugin id is written as one string, kind and name joined by a slash, and is left out
    // when there is none.
    EXPECT_EQ(
        wire(std::nullopt, request::Hello{1, 1, "1.0", PluginId{PluginKind::source, "pg"}}),
        R"({"type":"hello","min_version":1,"max_version":1,"core_version":"1.0","plugin":"source/pg"})");
    // `read_only` is written even when false, while `sandbox` appears only when true.
    EXPECT_EQ(wire(2, request::Open{Json::parse(R"({"path":"a.db"})"), false, false}),
              R"({"id":2,"type":"open","connection":{"path":"a.db"},"read_only":false})");
    EXPECT_EQ(wire(2, request::Open{Json::object(), true, true}),
              R"({"id":2,"type":"open","connection":{},"read_only":true,"sandbox":true})");
    EXPECT_EQ(wire(4, request::Execute{"select 1", std::nullopt}),
              R"({"id":4,"type":"execute","sql":"select 1"})");
    EXPECT_EQ(wire(4, request::Execute{"x", 101}), R"({"id":4,"type":"execute","sql":"x","row_limit":101})");
    // The empty second member is left out, but the empty connection object is still written.
    EXPECT_EQ(wire(5, request::ValidateConnection{Json::object(), {}}),
              R"({"id":5,"type":"validate_connection","connection":{}})");

    ResultSetSpec spec{"main", "q", 1, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt};
    // `b` is added before `a`, yet the expected text has `a` first: columns are written in the
    // order of their names, not of insertion.
    spec.columns["b"] = Json::object();
    spec.columns["a"] = Json::parse(R"({"width":"auto"})");
    // The counterpart of `spec`: anchor and header are set and so appear, while the empty columns
    // leave no key.
    ResultSetSpec plain{"s", "q", 1, "B2", true, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(wire(7, request::Write{"out.csv", "csv", Json::object(), {spec, plain}, std::nullopt}),
              R"({"id":7,"type":"write","path":"out.csv","format":"csv","options":{},"result_sets":[)"
              R"({"name":"main","query":"q","result_index":1,"columns":{"a":{"width":"auto"},"b":{}}},)"
              R"({"name":"s","query":"q","result_index":1,"anchor":"B2","header":true}]})");

    // A single file is sent as `local_path` at the top level. Connection and options are written
    // as empty objects even though the test leaves them unset.
    request::Deliver one;
    one.local_path = "a.csv";
    EXPECT_EQ(wire(9, one), R"({"id":9,"type":"deliver","local_path":"a.csv","connection":{},"options":{}})");
    request::Deliver many;
    // With several files a `files` list takes the place of the top-level `local_path`. A file
    // without a remote path has no `remote_path` key.
    many.files = {{"a", "x/a"}, {"b", std::nullopt}};
    many.message = DeliveryMessage{"T", "text", std::nullopt, "m.md"};
    EXPECT_EQ(
        wire(9, many),
        R"({"id":9,"type":"deliver","files":[{"local_path":"a","remote_path":"x/a"},{"local_path":"b"}],)"
        R"("connection":{},"options":{},"message":{"title":"T","text":"text","path":"m.md"}})");
    // The byte 0xff can't occur in UTF-8, so this text has no JSON form. The failure comes back as
    // an empty result, which the caller has to check before using it.
    EXPECT_FALSE(serialize_envelope(1, request::Execute{"\xff", std::nullopt}));
}

std::string read_error(std::string_view text) {
    auto read = deserialize_envelope(Json::parse(text));
    EXPECT_FALSE(read) << text;
    // A reply that is read against expectation gives a marker text, so the comparison in the
    // caller fails readably instead of asking a success for its error.
    return read ? "<read>" : read.error().message;
}

TEST(HostReplies, EnvelopeIdsAndTags) {
    // An unknown field such as `extra` is ignored, so a plugin may send more than the host knows.
    auto ok = deserialize_envelope(Json::parse(R"({"type":"ok","extra":1})"));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->id);
    EXPECT_EQ(response_variant_name(ok->response), "Ok");
    // A null id reads the same as a missing one, and the id may come after the type.
    EXPECT_FALSE(deserialize_envelope(Json::parse(R"({"id":null,"type":"ok"})"))->id);
    EXPECT_EQ(deserialize_envelope(Json::parse(R"({"type":"ok","id":7})"))->id, 7u);
    // An id has to be a whole number from 0 up; the messages tell a negative number, a wrong
    // value, from a fraction, a wrong type.
    EXPECT_EQ(read_error(R"({"id":-1,"type":"ok"})"), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(read_error(R"({"id":1.5,"type":"ok"})"), "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(read_error(R"({"id":1})"), "missing field `type`");
    // The message lists each known type in a fixed order, so a new reply type changes this text.
    EXPECT_EQ(read_error(R"({"type":"okay"})"),
              "unknown variant `okay`, expected one of `hello`, `version_mismatch`, `describe`, `validated`, "
              "`ok`, `result`, `result_end`, `no_result`, `written`, `delivered`, `loaded`, `error`, `log`, "
              "`progress`");
    // Only an object is an envelope. The array form that deserialize_response reads further down
    // isn't accepted here.
    EXPECT_EQ(read_error("[1,2]"), "invalid type: sequence, expected struct Envelope");
    EXPECT_EQ(read_error(R"("ok")"), R"(invalid type: string "ok", expected struct Envelope)");
}

// Leaving a field out and sending it as null are different things. `warnings`, `capabilities` and
// the `fields` of a log record may be missing but not null, whereas `rows_affected` and `warning`
// may be null. Required fields such as `version`, `errors` and `rows` are named when they are
// missing.
TEST(HostReplies, PayloadRules) {
    struct Case {
        const char* json;
        const char* error;  // empty when the reply reads
    };
    // Whole numbers are checked against their width: 4294967296 is one more than a u32 holds. A
    // number written with a fraction is refused even when it is whole, so 3.0 fails, and the
    // message shows it as `3`. A log level is either its lower-case name or a map with that name
    // as its single key and null as the value; two keys, or a value like 1, are errors.
    const Case cases[] = {
        {R"({"type":"hello","protocol_version":1,"kind":"source","name":"x","version":"1","homepage":"h"})",
         ""},
        {R"({"type":"hello","protocol_version":1,"kind":"source","name":"x"})", "missing field `version`"},
        {R"({"type":"hello","protocol_version":4294967296,"kind":"source","name":"x","version":"1"})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"hello","protocol_version":1,"kind":"sink","name":"x","version":"1"})",
         "unknown variant `sink`, expected one of `source`, `format`, `destination`"},
        {R"({"type":"hello","protocol_version":1,"kind":"source","name":"x","version":"1","capabilities":null})",
         "invalid type: null, expected a sequence"},
        {R"({"type":"hello","protocol_version":1,"kind":"source","name":"x","version":"1","provides":["pg"]})",
         "`pg` isn't `<kind>/<name>` (e.g. `destination/s3`)"},
        {R"({"type":"version_mismatch","min_version":0})", "missing field `max_version`"},
        {R"({"id":4,"type":"validated","errors":[]})", ""},
        {R"({"id":4,"type":"validated","warnings":["w"]})", "missing field `errors`"},
        {R"({"id":4,"type":"validated","errors":[],"warnings":null})",
         "invalid type: null, expected a sequence"},
        {R"({"id":4,"type":"validated","errors":["a",7]})", "invalid type: integer `7`, expected a string"},
        {R"({"id":2,"type":"ok","note":{"x":1}})", ""},
        {R"({"id":5,"type":"result","columns":[]})", ""},
        {R"({"id":5,"type":"result_end","rows":0})", ""},
        {R"({"id":5,"type":"result_end","rows":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"id":5,"type":"result_end","rows":2.5})", "invalid type: floating point `2.5`, expected u64"},
        {R"({"id":5,"type":"result_end","rows":"3"})", R"(invalid type: string "3", expected u64)"},
        {R"({"id":5,"type":"result_end"})", "missing field `rows`"},
        {R"({"id":5,"type":"no_result","rows_affected":null})", ""},
        {R"({"id":9,"type":"written","files":[]})", ""},
        {R"({"id":11,"type":"delivered","location":"x","attempts":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"id":11,"type":"delivered","location":null})", "invalid type: null, expected a string"},
        {R"({"id":7,"type":"loaded","relation":"tmp_x","rows":3,"warning":null})", ""},
        {R"({"id":7,"type":"loaded","relation":"tmp_x","rows":3.0})",
         "invalid type: floating point `3`, expected u64"},
        {R"({"id":7,"type":"loaded","rows":3})", "missing field `relation`"},
        {R"({"type":"error","message":"boom"})", ""},
        {R"({"type":"log","level":"warn","message":"m"})", ""},
        {R"({"type":"log","level":"warn","message":"m","fields":null})",
         "invalid type: null, expected a map"},
        {R"({"type":"log","level":"fatal","message":"m"})",
         "unknown variant `fatal`, expected one of `error`, `warn`, `info`, `debug`, `trace`"},
        {R"({"type":"log","level":{"info":null},"message":"m"})", ""},
        {R"({"type":"log","level":"INFO","message":"m"})",
         "unknown variant `INFO`, expected one of `error`, `warn`, `info`, `debug`, `trace`"},
        {R"({"type":"log","level":2,"message":"m"})", "invalid type: integer `2`, expected string or map"},
        {R"({"type":"log","level":{"info":null,"warn":null},"message":"m"})",
         "invalid value: map, expected map with a single key"},
        {R"({"type":"log","level":{"info":1},"message":"m"})", "invalid type: integer `1`, expected unit"},
        {R"({"type":"progress"})", ""},
        {R"({"type":"progress","done":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"type":"describe","connection_fields":[]})", ""},
        {R"({"type":"describe"})", "missing field `connection_fields`"},
        {R"({"type":"describe","connection_fields":[],"message_limit":2000.5})",
         "invalid type: floating point `2000.5`, expected u64"},
    };
    for (const auto& c : cases) {
        auto read = deserialize_envelope(Json::parse(c.json));
        // An empty error text means the reply has to read. The error streamed after the check is
        // evaluated only if the check fails, so it isn't asked of a reply that was read.
        if (*c.error == '\0') {
            EXPECT_TRUE(read) << c.json << ": " << read.error().message;
        } else {
            // Ends the test instead of going on, because the next line may ask for the error only
            // if there is one.
            ASSERT_FALSE(read) << c.json;
            EXPECT_EQ(read.error().message, c.error) << c.json;
        }
    }
}

TEST(HostReplies, ReadValues) {
    auto hello = deserialize_envelope(
        Json::parse(R"({"type":"hello","protocol_version":1,"kind":{"format":{}},"name":"x","version":"2",)"
                    R"("capabilities":["load"],"provides":["source/a","format/b"]})"));
    ASSERT_TRUE(hello);
    const auto& h = std::get<reply::Hello>(hello->response);
    EXPECT_EQ(h.kind, PluginKind::format);
    EXPECT_EQ(h.provides.size(), 2u);

    auto log = deserialize_envelope(
        Json::parse(R"({"type":"log","level":"debug","message":"m","fields":{"a":1,"b":2,"a":3}})"));
    ASSERT_TRUE(log);
    EXPECT_EQ(std::get<reply::Log>(log->response).fields.dump(), R"({"a":3,"b":2})");

    // A reply may also be an array: the type first, then the fields by position, here message,
    // kind and code. The null leaves kind unset so that code can follow it.
    auto positional = deserialize_response(Json::parse(R"(["error","disk full",null,"disk/full"])"));
    ASSERT_TRUE(positional);
    const auto& e = std::get<reply::Error>(*positional);
    EXPECT_EQ(e.message, "disk full");
    EXPECT_FALSE(e.kind);
    EXPECT_EQ(e.code, "disk/full");
    // Trailing optional fields may be left out, but the message may not, and a fourth value after
    // the type is one too many.
    EXPECT_TRUE(deserialize_response(Json::parse(R"(["error","disk full"])")));
    EXPECT_FALSE(deserialize_response(Json::parse(R"(["error"])")));
    EXPECT_FALSE(deserialize_response(Json::parse(R"(["error","a",null,null,1])")));
}

TEST(HostErrors, DisplayTexts) {
    using namespace plugin_errors;
    // Wraps each error struct in a PluginError, so the cases below need to name only the struct
    // itself.
    auto text = [](auto e) { return fmt_plugin_error(PluginError{std::move(e)}); };
    EXPECT_EQ(text(Exited{"kiv-source-pg", 3u, {"connecting", "boom"}, std::nullopt}),
              "plugin `kiv-source-pg` exited unexpectedly (exit code: 3); its last log lines:\n  "
              "connecting\n  boom");
    // Without log lines the text ends after the exit code, with no empty heading.
    EXPECT_EQ(text(Exited{"p", 3u, {}, std::nullopt}), "plugin `p` exited unexpectedly (exit code: 3)");
    // 3221225477 is 0xc0000005. A code this large is shown in hexadecimal, while 255 in the next
    // case stays decimal.
    EXPECT_EQ(text(Exited{"p", 3221225477u, {}, std::nullopt}),
              "plugin `p` exited unexpectedly (exit code: 0xc0000005)");
    EXPECT_EQ(text(Exited{"p", 255u, {}, std::nullopt}), "plugin `p` exited unexpectedly (exit code: 255)");
    // Without an exit code only the end of the output is known, so the text doesn't claim that the
    // plugin exited.
    EXPECT_EQ(text(Exited{"p", std::nullopt, {}, std::nullopt}), "plugin `p` closed its output unexpectedly");
    // A plugin that a signal ended (not the host's kill) is said to be killed by it.
    EXPECT_EQ(text(Exited{"p", 137u, {"boom"}, 9}),
              "plugin `p` exited unexpectedly (killed by signal 9, SIGKILL); its last log lines:\n  boom");
    EXPECT_EQ(text(Spawn{"", "No such file or directory"}),
              "can't start plugin ``: No such file or directory");
    EXPECT_EQ(text(Protocol{"p", "x"}), "plugin `p` broke the protocol: x");
    EXPECT_EQ(text(Timeout{"p", "the hello reply"}),
              "plugin `p` didn't answer in time (waiting for the hello reply)");
    EXPECT_EQ(text(Unexpected{"p", "`Ok`", "a hello reply"}),
              "plugin `p` sent `Ok` where a hello reply was expected");
    // An error reported by the plugin is shown in its own words, without the plugin's name or the
    // error code.
    EXPECT_EQ(text(Remote{"p", "disk full", "x/full", std::nullopt}), "disk full");
    EXPECT_EQ(text(Arrow{"p", "bad"}), "plugin `p` sent invalid Arrow data: bad");

    const std::string head = "speaks protocol versions ";
    // The core's range comes first in the struct, then the plugin's. Which side to update depends
    // on the plugin's highest version: 3 and 1 aren't below the core's 1, so KIV is to be updated,
    // while 0 is below it and the advice below turns to the plugin.
    EXPECT_EQ(text(VersionMismatch{"p", 1, 1, 2, 3}),
              "plugin `p` speaks protocol versions 2..=3, but this KIV core speaks 1..=1; update KIV");
    EXPECT_EQ(text(VersionMismatch{"p", 1, 1, 0, 1}),
              "plugin `p` speaks protocol versions 0..=1, but this KIV core speaks 1..=1; update KIV");
    // The command needs the short name, so `kiv-plugin-` or `kiv-destination-` is cut from the
    // front. A name like `tool`, without such a start, gets the advice without a command.
    EXPECT_TRUE(text(VersionMismatch{"kiv-plugin-pg", 1, 1, 0, 0})
                    .ends_with("; update the plugin with `kiv plugin update pg`"));
    EXPECT_TRUE(text(VersionMismatch{"kiv-destination-s3", 1, 1, 0, 0})
                    .ends_with("; update the plugin with `kiv plugin update s3`"));
    EXPECT_TRUE(text(VersionMismatch{"tool", 1, 1, 0, 0}).ends_with("; update the plugin"));
}

}  // namespace
}  // namespace kiv
