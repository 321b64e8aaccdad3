/*
 * Runs the host side of the plugin protocol against small scripted plugins that are started as
 * real child processes. A test scripts how the plugin answers, starts it through the handshake,
 * makes calls on the returned process, and then compares three things: the result or error text,
 * the lines that reached the sink, and the frames the plugin recorded. The host timings, the
 * environment, the text mask, the plugin registry and the core version belong to the whole test
 * program, so a test that changes one of them can affect those that run after it. Process handles
 * are moved rather than shared: closing a plugin consumes its handle, and whatever is needed
 * afterwards has to be copied out first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "kiv-protocol/tests/host/host_fixture.h"

namespace kiv {
namespace {

using testing::CollectingSink;
using testing::json;
using testing::on;
using testing::ScriptedPlugin;
using Clock = std::chrono::steady_clock;

// Returns once a write in flight holds the plugin's stdin (false when none did within 10 s).
bool wait_until_a_write_holds_stdin(PluginProcess& process) {
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        // The lock is only probed: a failed try_lock means that another thread is inside a write.
        // A lock that was obtained is given back at once, or this loop would itself keep the
        // writer out.
        if (!process.stdin->lock.try_lock()) return true;
        process.stdin->lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// GoogleTest builds a new fixture for each test, so the sink starts out empty, while the timings
// and the environment have to be reset by hand.
class Host : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set again before each test because TwoPluginsStartedAtOnceEachSeeTheEndOfInput raises
        // one of the waits and doesn't put it back.
        set_host_timings(testing::fast_timings());
        ::unsetenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS");
    }
    // The setting would shorten every handshake of the tests that run after this one in the process.
    void TearDown() override { ::unsetenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS"); }

    // Runs the handshake and hands the process over by move, so the plugin's lifetime is bound to
    // the caller's variable. What the plugin logs goes to the fixture's sink.
    PluginProcess start(const ScriptedPlugin& plugin) {
        auto process = plugin_handshake(plugin.executable, std::nullopt, sink.sink(), std::nullopt);
        EXPECT_TRUE(process) << (process ? "" : fmt_plugin_error(process.error()));
        return std::move(*process);
    }

    // Gives the text of the handshake's error. A handshake that succeeds by mistake gives
    // "<started>", so the caller's comparison fails with readable text and no absent error is
    // read.
    std::string handshake_error(const ScriptedPlugin& plugin) {
        auto process = plugin_handshake(plugin.executable, std::nullopt, sink.sink(), std::nullopt);
        EXPECT_FALSE(process);
        return process ? "<started>" : fmt_plugin_error(process.error());
    }

    // Shared by all plugins that one test starts; EnvironmentOfThePlugin relies on this to gather
    // the lines of five plugins in order.
    CollectingSink sink;
};

TEST_F(Host, HandshakeRequestsAndPoliteClose) {
    auto plugin = ScriptedPlugin::make("kiv-source-fake");
    std::uint64_t id = 0;
    {
        auto process = start(plugin);
        // Copied out now because close_plugin takes the process away, and the registry is searched
        // for this number afterwards.
        id = process.registry_id;
        EXPECT_EQ(hello_info(process).provides, (std::vector<PluginId>{{PluginKind::source, "fake"}}));
        EXPECT_FALSE(has_capability(process, "load"));
        ASSERT_TRUE(describe_plugin(process));
        ASSERT_TRUE(open_connection(process, json(R"({"path":"a.db"})"), true));
        close_plugin(std::move(process));
    }
    // A closed plugin must be gone from the registry. The test looks for its number and doesn't
    // require an empty registry.
    for (const auto& running : running_plugins()) EXPECT_NE(running.registry_id, id);
    auto requests = plugin.received_requests();
    ASSERT_EQ(requests.size(), 4u);
    // The whole text is compared, so the order of the keys counts too. The hello has no id;
    // numbering starts after it, which makes describe 1, open 2 and close 3. The identity
    // source/fake comes from the file name kiv-source-fake.
    EXPECT_EQ(
        requests[0].dump(),
        R"({"type":"hello","min_version":1,"max_version":1,"core_version":"unreleased","plugin":"source/fake"})");
    EXPECT_EQ(requests[1].dump(), R"({"id":1,"type":"describe"})");
    EXPECT_EQ(requests[2].dump(), R"({"id":2,"type":"open","connection":{"path":"a.db"},"read_only":true})");
    EXPECT_EQ(requests[3].dump(), R"({"id":3,"type":"close"})");
}

TEST_F(Host, HandshakeFailures) {
    // The file name promises source/pg while the hello says postgres, so the two identities differ
    // although the kind is the same.
    auto wrong = ScriptedPlugin::make("kiv-source-pg", {{"hello", {{"name", "postgres"}}}});
    EXPECT_EQ(handshake_error(wrong),
              "`kiv-source-pg` was asked for the source/pg plugin but serves source/postgres");

    // The version check comes first, and an executable without an identity in its name may be anything.
    auto newer = ScriptedPlugin::make("tool", {{"hello", {{"protocol_version", 2}, {"name", "other"}}}});
    EXPECT_EQ(handshake_error(newer),
              "plugin `tool` speaks protocol versions 2..=2, but this KIV core speaks 1..=1; update KIV");
    // The same unexpected name with a matching version is accepted, which shows that the failure
    // above came from the version alone.
    auto anything = ScriptedPlugin::make("tool", {{"hello", {{"kind", "format"}, {"name", "other"}}}});
    EXPECT_TRUE(plugin_handshake(anything.executable, std::nullopt, sink.sink(), std::nullopt));

    // The plugin refuses with its own range 0..0, which lies below the core's 1..1, so the advice
    // is to update the plugin and not KIV. The reply names no plugin: the `pg` in the suggested
    // command can only come from the file name.
    auto older = ScriptedPlugin::make(
        "kiv-plugin-pg",
        {{"script",
          {on("hello",
              {{{"send", {{"type", "version_mismatch"}, {"min_version", 0}, {"max_version", 0}}}}})}}});
    EXPECT_EQ(handshake_error(older),
              "plugin `kiv-plugin-pg` speaks protocol versions 0..=0, but this KIV core "
              "speaks 1..=1; update the plugin with `kiv plugin update pg`");

    // A well-formed reply of the wrong type is reported by its type and isn't taken for a hello.
    auto ok =
        ScriptedPlugin::make("kiv-source-x", {{"script", {on("hello", {{{"send", {{"type", "ok"}}}}})}}});
    EXPECT_EQ(handshake_error(ok), "plugin `kiv-source-x` sent `Ok` where a hello reply was expected");

    // During the handshake the running request counts as 0, so a hello numbered 1 is refused.
    // HelloNumberedZeroIsAccepted covers the number that is allowed.
    auto numbered = ScriptedPlugin::make("kiv-source-x", {{"script",
                                                           {on("hello", {{{"send",
                                                                           {{"id", 1},
                                                                            {"type", "hello"},
                                                                            {"protocol_version", 1},
                                                                            {"kind", "source"},
                                                                            {"name", "x"},
                                                                            {"version", "1"}}}}})}}});
    EXPECT_EQ(
        handshake_error(numbered),
        "plugin `kiv-source-x` broke the protocol: a reply to request 1 arrived while request 0 was running");

    auto refused = ScriptedPlugin::make(
        "kiv-source-x",
        {{"script", {on("hello", {{{"send", {{"type", "error"}, {"message", "no licence"}}}}})}}});
    // The plugin's own message is shown as it is, without the plugin's name in front.
    EXPECT_EQ(handshake_error(refused), "no licence");

    // The size before the failed start is the yardstick: a program that couldn't be started must
    // not leave an entry behind.
    auto registered = running_plugins().size();
    auto missing = plugin_handshake("/nonexistent/kiv-source-nope", std::nullopt, sink.sink(), std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(fmt_plugin_error(missing.error()),
              "can't start plugin `kiv-source-nope`: No such file or directory");
    EXPECT_EQ(running_plugins().size(), registered);
    // A file name that isn't UTF-8 still gives a label that is.
    auto odd = plugin_handshake("/nonexistent/tool\xff", std::nullopt, sink.sink(), std::nullopt);
    ASSERT_FALSE(odd);
    EXPECT_EQ(fmt_plugin_error(odd.error()), "can't start plugin `tool\uFFFD`: No such file or directory");
}

TEST_F(Host, HelloNumberedZeroIsAccepted) {
    // Before the handshake no request has a number, so 0 names "the running one".
    auto plugin = ScriptedPlugin::make("kiv-source-x", {{"script",
                                                         {on("hello", {{{"send",
                                                                         {{"id", 0},
                                                                          {"type", "hello"},
                                                                          {"protocol_version", 1},
                                                                          {"kind", "source"},
                                                                          {"name", "x"},
                                                                          {"version", "1"}}}}})}}});
    auto process = start(plugin);
    EXPECT_EQ(hello_info(process).name, "x");
}

TEST_F(Host, LogRepliesBeforeHelloReachTheSinkFirst) {
    Json logs = Json::array();
    for (int i = 1; i <= 3; ++i)
        logs.push_back(
            {{"send", {{"type", "log"}, {"level", "info"}, {"message", "step " + std::to_string(i)}}}});
    // The hello comes last in the same list of actions. As start() returns only after the hello,
    // the three log lines have been forwarded by then and the sink can be read without waiting.
    logs.push_back({{"send",
                     {{"type", "hello"},
                      {"protocol_version", 1},
                      {"kind", "source"},
                      {"name", "x"},
                      {"version", "1"}}}});
    auto plugin = ScriptedPlugin::make("kiv-source-x", {{"script", {on("hello", logs)}}});
    auto process = start(plugin);
    EXPECT_EQ(sink.taken(), (std::vector<std::string>{"info: step 1", "info: step 2", "info: step 3"}));
}

TEST_F(Host, EachLogReplyRestartsTheTimeLimit) {
    // 2 s of progress replies, never 1.5 s of silence: the reply still counts.
    Json actions = Json::array();
    // Progress is sent at about 0, 0.5, 1.0 and 1.5 s and the final reply at about 2.0 s. That is
    // beyond 1.5 s in total, but no gap is longer than 0.5 s.
    for (int i = 0; i < 4; ++i) {
        actions.push_back({{"send", {{"type", "progress"}, {"done", i}}}});
        actions.push_back({{"sleep", 0.5}});
    }
    actions.push_back({{"send", {{"id", "$id"}, {"type", "ok"}}}});
    auto plugin = ScriptedPlugin::make("kiv-source-x", {{"script", {on("check", actions)}}});
    auto process = start(plugin);
    // Sent and awaited in two steps, and not through check_sql, because the test has to choose the
    // time limit itself.
    ASSERT_TRUE(send_request(process, request::Check{"select 1"}));
    auto reply = reply_pump(process, std::chrono::milliseconds(1500), "a check reply");
    ASSERT_TRUE(reply) << fmt_plugin_error(reply.error());
    EXPECT_EQ(sink.taken(), (std::vector<std::string>{"info: 0", "info: 1", "info: 2", "info: 3"}));
}

TEST_F(Host, HandshakeTimeOut) {
    struct Case {
        const char* value;
        long long millis;
    };
    // Only a whole unsigned decimal number, with an optional plus sign, is accepted. Anything else
    // gives the default of 30,000 ms: a unit, a space, a minus sign, a fraction, an empty value,
    // or 18446744073709551616, which is 2^64 and so one more than 64 bits can hold.
    const Case cases[] = {
        {"1500", 1500}, {"+1500", 1500}, {"0", 0},     {"1500ms", 30000}, {" 1500", 30000},
        {"-1", 30000},  {"1.5", 30000},  {"+", 30000}, {"", 30000},       {"18446744073709551616", 30000}};
    for (const auto& c : cases) {
        ::setenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS", c.value, 1);
        EXPECT_EQ(handshake_timeout().count(), c.millis) << c.value;
    }
    ::setenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS", "200", 1);
    // The plugin takes the hello and never answers, so the test lasts as long as the limit; 200 ms
    // keeps that short.
    auto silent = ScriptedPlugin::make("kiv-source-x", {{"script", {on("hello", {{{"hang", true}}})}}});
    EXPECT_EQ(handshake_error(silent),
              "plugin `kiv-source-x` didn't answer in time (waiting for the hello reply)");
    // 0 takes only a hello that is already there, and a plugin that has just started has sent none.
    ::setenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS", "0", 1);
    auto prompt = ScriptedPlugin::make("kiv-source-x");
    EXPECT_EQ(handshake_error(prompt),
              "plugin `kiv-source-x` didn't answer in time (waiting for the hello reply)");
}

TEST_F(Host, ExitedPluginReportsStatusAndLastLines) {
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x",
        {{"script", {on("describe", {{{"stderr_lines", 25}}, {{"stderr", "last\r"}}, {{"exit", 3}}})}}});
    auto process = start(plugin);
    auto described = describe_plugin(process);
    ASSERT_FALSE(described);
    std::string expected = "plugin `kiv-source-x` exited unexpectedly (exit code: 3); its last log lines:";
    for (int i = 7; i <= 25; ++i) expected += "\n  line " + std::to_string(i);
    expected += "\n  last";
    EXPECT_EQ(fmt_plugin_error(described.error()), expected);
    // The limit of 20 applies to the error text only; the sink gets all 26 lines.
    EXPECT_EQ(sink.taken().size(), 26u);
}

// Said as such also when the plugin dies half-way through a frame: the frame it left unfinished
// is no breach of the protocol.
TEST_F(Host, PluginKilledBySignalIsReported) {
    const Json deaths[] = {
        Json::array({{{"kill_self", SIGSEGV}}}),
        Json::array({{{"send_raw", "00523d4941ffff"}}, {{"kill_self", SIGSEGV}}}),
    };
    for (const Json& death : deaths) {
        // Each death needs a plugin of its own, since the one before has ended.
        auto plugin = ScriptedPlugin::make("kiv-source-x", {{"script", {on("describe", death)}}});
        auto process = start(plugin);
        auto described = describe_plugin(process);
        ASSERT_FALSE(described);
        // Nothing was written to stderr, so the text ends after the status and has no part for the
        // last log lines.
        EXPECT_EQ(fmt_plugin_error(described.error()),
                  "plugin `kiv-source-x` exited unexpectedly (killed by signal 11, SIGSEGV)")
            << death;
    }
}

TEST_F(Host, StderrLines) {
    // A final line without a line feed is delivered; CR LF loses both characters.
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x",
        {{"at_start", {{{"stderr", "one\r"}}, {{"stderr_raw", "74776f"}}}}, {"at_eof", {{{"exit", 0}}}}});
    {
        auto process = start(plugin);
        // The second line has no line feed, so it is complete only when stderr ends. The plugin
        // exits once its input ends, and closing it brings that about; the sink is therefore read
        // after the close.
        close_plugin(std::move(process));
    }
    EXPECT_EQ(sink.taken(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(Host, PluginTextIsMaskedBeforeItIsShownOrKept) {
    // The mask is set for the whole program, not for one process. The loop ends because the
    // replacement doesn't contain the searched word, so each round leaves one occurrence fewer; 7
    // is the length of that word.
    set_plugin_text_mask([](std::string_view text) {
        std::string masked(text);
        for (auto at = masked.find("hunter2"); at != std::string::npos; at = masked.find("hunter2"))
            masked.replace(at, 7, "***");
        return masked;
    });
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x", {{"script",
                          {on("describe", {{{"send",
                                             {{"type", "log"},
                                              {"level", "info"},
                                              {"message", "pw hunter2"},
                                              {"fields", {{"pw", "hunter2"}}}}}},
                                           {{"send", {{"type", "progress"}, {"message", "as hunter2"}}}},
                                           {{"stderr", "stderr hunter2"}},
                                           {{"exit", 2}}})}}});
    auto process = start(plugin);
    auto described = describe_plugin(process);
    // Taken off before the first ASSERT: a failed one leaves the test at once, and the mask would
    // then stay on for the tests that follow.
    set_plugin_text_mask(nullptr);
    ASSERT_FALSE(described);
    // The stderr line reaches the sink on its own thread, so only the order within each source holds.
    auto lines = sink.taken();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"info: as ***", "info: pw *** pw=***", "stderr ***"}));
    // The lines kept for the error text are masked as well. Only the stderr line is among them;
    // the log and progress replies went to the sink alone.
    EXPECT_EQ(fmt_plugin_error(described.error()),
              "plugin `kiv-source-x` exited unexpectedly (exit code: 2); its last log lines:\n  stderr ***");
}

TEST_F(Host, InvalidUtf8OnStderrThenChattyDoesNotStall) {
    // 200,000 lines overflow any pipe buffer: the plugin would block for ever if stderr weren't drained.
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x",
        {{"script",
          {on("describe",
              {{{"stderr", "before"}},
               {{"stderr_raw", "ff0a"}},
               {{"stderr_lines", 200000}},
               {{"send", {{"id", "$id"}, {"type", "describe"}, {"connection_fields", Json::array()}}}}})}}});
    auto process = start(plugin);
    auto described = describe_plugin(process);
    ASSERT_TRUE(described) << fmt_plugin_error(described.error());
    // Delivery stops at the line that isn't valid UTF-8, so none of the 200,000 lines after it
    // arrive. Reading goes on all the same, or the plugin could not have reached its describe
    // reply, which comes after them.
    EXPECT_EQ(sink.taken(), (std::vector<std::string>{"before"}));
}

// Points this program's stdin and stderr at a terminal or at /dev/null until it goes away.
class StandardStreams {
  public:
    StandardStreams(bool stdin_terminal, bool stderr_terminal) {
        // Opens a pseudo-terminal, so the test also works where the program has no terminal of its
        // own. O_NOCTTY keeps it from becoming the program's controlling terminal.
        int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        ::grantpt(terminal);
        ::unlockpt(terminal);
        // The master side stays open until the destructor runs; closing it earlier would hang up
        // the terminal that the streams point at.
        master_ = terminal;
        // The descriptors opened here are only needed for dup2 and are closed afterwards; the
        // copies on the standard streams keep the targets open.
        int secondary = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(stdin_terminal ? secondary : null, STDIN_FILENO);
        ::dup2(stderr_terminal ? secondary : null, STDERR_FILENO);
        ::close(secondary);
        ::close(null);
    }
    // Puts the saved streams back first and closes the master last, when stdin and stderr no
    // longer refer to the terminal.
    ~StandardStreams() {
        ::dup2(saved_stdin_, STDIN_FILENO);
        ::dup2(saved_stderr_, STDERR_FILENO);
        ::close(saved_stdin_);
        ::close(saved_stderr_);
        ::close(master_);
    }

  private:
    // Member initializers run before the constructor's body, so these copies are taken while the
    // streams still point at their original targets.
    int saved_stdin_ = ::dup(STDIN_FILENO);
    int saved_stderr_ = ::dup(STDERR_FILENO);
    int master_ = -1;
};

TEST_F(Host, EnvironmentOfThePlugin) {
    // Interactive only when both stdin and stderr are terminals; a value that is set, even an
    // empty one, passes unchanged.
    struct Case {
        bool stdin_terminal;
        bool stderr_terminal;
        // A null pointer means that the variable is unset, which differs from the empty string:
        // unset lets the host choose 0 or 1, while an empty value is passed on as empty.
        const char* set;
        const char* seen;
    };
    const Case cases[] = {{true, true, nullptr, "KIV_INTERACTIVE=1"},
                          {true, false, nullptr, "KIV_INTERACTIVE=0"},
                          {false, true, nullptr, "KIV_INTERACTIVE=0"},
                          {false, false, nullptr, "KIV_INTERACTIVE=0"},
                          {true, true, "", "KIV_INTERACTIVE="}};
    // The plugin writes the variable to its stderr as soon as it starts, so the sink shows what
    // the child really received.
    auto plugin = ScriptedPlugin::make("kiv-source-x", {{"at_start", {{{"stderr_env", "KIV_INTERACTIVE"}}}}});
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        if (c.set)
            ::setenv("KIV_INTERACTIVE", c.set, 1);
        else
            ::unsetenv("KIV_INTERACTIVE");
        {
            // Declared before the process and therefore destroyed after it: the plugin is gone
            // before the standard streams are put back.
            StandardStreams streams(c.stdin_terminal, c.stderr_terminal);
            auto process = start(plugin);
        }
        expected.push_back(c.seen);
    }
    ::unsetenv("KIV_INTERACTIVE");
    // The five plugins ran one after the other into the same sink, so the order of the lines
    // follows the table of cases.
    EXPECT_EQ(sink.taken(), expected);
}

TEST_F(Host, ReplyPumpChecksAndForwards) {
    // One process meets four breaches in a row, each answering another request, which also shows
    // that a failed call doesn't keep the next request from being sent.
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x",
        {{"script",
          {on("describe",
              {{{"send",
                 {{"id", 0},
                  {"type", "log"},
                  {"level", "error"},
                  {"message", "m"},
                  {"fields", {{"path", "a b"}, {"n", 3}}}}}},
               {{"send", {{"type", "progress"}, {"message", "rows"}, {"done", 3}, {"total", 10}}}},
               {{"send", {{"id", 99}, {"type", "ok"}}}}}),
           on("check", {{{"send_text", "[1,2]"}}}),
           on("validate", {{{"send", {{"type", "log"}, {"level", "fatal"}, {"message", "m"}}}}}),
           on("execute", {{{"send_raw", "00000000"}}})}}});
    auto process = start(plugin);
    // Generic because the calls return results of different types; only success or the error text
    // matters here.
    auto text = [](const auto& result) {
        return result ? std::string("<ok>") : fmt_plugin_error(result.error());
    };
    EXPECT_EQ(text(describe_plugin(process)),
              "plugin `kiv-source-x` broke the protocol: a reply to request 99 arrived while request 1 was "
              "running");
    // The log reply carries the number 0 and is forwarded although request 1 is running; the reply
    // numbered 99 is what ends the call. The level `error` appears as "warning", and string fields
    // are printed without quotes.
    EXPECT_EQ(sink.taken(), (std::vector<std::string>{"warning: m path=a b n=3", "info: rows (3/10)"}));
    EXPECT_EQ(text(check_sql(process, "select 1")),
              "plugin `kiv-source-x` broke the protocol: unknown message [1,2]: invalid type: sequence, "
              "expected struct Envelope");
    EXPECT_EQ(text(validate_options_remote(process, Json::object())),
              "plugin `kiv-source-x` broke the protocol: unknown message "
              "{\"type\":\"log\",\"level\":\"fatal\",\"message\":\"m\"}: "
              "unknown variant `fatal`, expected one of `error`, `warn`, `info`, `debug`, `trace`");
    ASSERT_TRUE(send_request(process, request::Execute{"x", std::nullopt}));
    // This breach lies in the frame itself: it is refused for its length, before there is any
    // message to read.
    EXPECT_EQ(text(reply_pump(process, std::nullopt, "an execute reply")),
              "plugin `kiv-source-x` broke the protocol: frame length 0 is out of range");
}

TEST_F(Host, LogAndProgressLines) {
    struct Case {
        reply::Progress progress;
        const char* line;
    };
    // The total is shown only together with the count done: 3 of 10 gives "(3/10)", 3 alone gives
    // "(3)", and a total alone gives nothing. Without a message the bare number stands in its
    // place, and an empty progress leaves just the prefix.
    const Case cases[] = {{{"m", 3, 10}, "info: m (3/10)"},
                          {{"m", 3, std::nullopt}, "info: m (3)"},
                          {{"m", std::nullopt, 10}, "info: m"},
                          {{std::nullopt, 5, std::nullopt}, "info: 5"},
                          {{std::nullopt, std::nullopt, std::nullopt}, "info: "}};
    for (const auto& c : cases) EXPECT_EQ(progress_line(c.progress), c.line);
    // Trace has no label of its own and is shown as debug. A field that isn't a string is printed
    // as compact JSON.
    EXPECT_EQ(log_line({LogLevel::Trace, "t", json(R"({"l":[1,2]})")}), "debug: t l=[1,2]");
    EXPECT_EQ(log_line({LogLevel::Info, "i", Json::object()}), "info: i");
}

TEST_F(Host, RequestNumbersAndCancel) {
    auto plugin = ScriptedPlugin::make("kiv-format-x");
    auto process = start(plugin);
    // Only the handshake so far: nothing to cancel.
    EXPECT_EQ(cancel_running_plugins(), 0u);
    ASSERT_TRUE(describe_plugin(process));
    // The describe was request 1, so the write becomes 2. Everything up to the finish belongs to
    // that same request and repeats its number.
    ASSERT_TRUE(send_write_request(process, "out.csv", "csv", Json::object(), {}, std::nullopt));
    ASSERT_TRUE(send_request(process, request::ResultSetEnd{}));
    EXPECT_EQ(cancel_running_plugins(), 1u);
    ASSERT_TRUE(finish_write(process));
    auto requests = plugin.received_requests();
    // These are hello, describe, write, result_set_end, cancel and finish. The cancel doesn't end
    // the request, as the finish after it still carries the number 2.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[2]["id"], 2);
    EXPECT_EQ(requests[3].dump(), R"({"id":2,"type":"result_set_end"})");
    EXPECT_EQ(requests[4].dump(), R"({"id":2,"type":"cancel"})");
    EXPECT_EQ(requests[5].dump(), R"({"id":2,"type":"finish"})");
}

TEST_F(Host, CancelDoesNotHangOnABlockedWrite) {
    // A script for hello takes the place of the plugin's usual answer, so the reply has to be
    // spelled out before the plugin stops reading.
    Json hello = {
        {"type", "hello"}, {"protocol_version", 1}, {"kind", "source"}, {"name", "x"}, {"version", "1"}};
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x", {{"script", {on("hello", {{{"send", hello}}, {{"stop_reading", true}}})}}});
    auto process = start(plugin);
    ASSERT_TRUE(send_request(process, request::Describe{}));
    // 8 MiB is far more than a pipe holds by default, so the write must block while the plugin
    // isn't reading.
    std::vector<std::byte> big(8 << 20);
    std::optional<PluginResult<void>> written;
    std::thread writer([&] { written = send_arrow_stream(process, big); });
    // EXPECT and not ASSERT while the writer runs: leaving the test early would destroy a thread
    // that hasn't been joined, and that ends the whole program.
    EXPECT_TRUE(wait_until_a_write_holds_stdin(process));
    auto started = Clock::now();
    // The writer holds stdin, so no cancel can be sent now and none is counted. The call has to
    // return without waiting for the lock.
    EXPECT_EQ(cancel_running_plugins(), 0u);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    // The kill must come before the join, because nothing else would release the blocked write.
    kill_running_plugins();
    writer.join();
    ASSERT_TRUE(written && !*written);
    // A plugin that the host kills itself is reported with exit code 1, unlike one that dies by a
    // signal of its own.
    EXPECT_EQ(fmt_plugin_error(written->error()), "plugin `kiv-source-x` exited unexpectedly (exit code: 1)");
}

// A stop that comes while a write waits on a plugin that reads slowly is not lost: the write
// sends the `cancel` the moment it is done.
TEST_F(Host, CancelDuringAWaitingWriteFollowsIt) {
    // The plugin stops reading after the first stream until the test lets it go on.
    auto plugin =
        ScriptedPlugin::make("kiv-format-x", {{"script", {on("arrow", {{{"wait_for_file", "go-on"}}})}}});
    auto process = start(plugin);
    ASSERT_TRUE(send_write_request(process, "out.csv", "csv", Json::object(), {}, std::nullopt));
    // This first small stream sets off the script: the plugin then waits for the file, and the big
    // write that follows finds nobody reading.
    ASSERT_TRUE(send_arrow_stream(process, std::vector<std::byte>(64)));
    std::vector<std::byte> big(8 << 20);
    std::optional<PluginResult<void>> written;
    std::thread writer([&] { written = send_arrow_stream(process, big); });
    EXPECT_TRUE(wait_until_a_write_holds_stdin(process));
    // Zero because no cancel has been sent yet; the request to stop is remembered and follows when
    // the write ends.
    EXPECT_EQ(cancel_running_plugins(), 0u);
    // Creating the file is the signal; its content doesn't matter. It has to happen before the
    // join, since the write can't finish until the plugin reads again.
    std::ofstream(plugin.folder() / "go-on").flush();
    writer.join();
    ASSERT_TRUE(written && *written);
    std::vector<Json> frames;
    // The write returning doesn't mean that the plugin has already recorded the frames, so the
    // transcript is read again until all five are there or 10 s have passed.
    for (auto until = Clock::now() + std::chrono::seconds(10); frames.size() < 5 && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frames = plugin.transcript();
    }
    // hello, write, the two streams, cancel.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[3]["size"], 8 << 20);
    EXPECT_EQ(frames[4]["body"].dump(), R"({"id":1,"type":"cancel"})");
}

TEST_F(Host, DeadPluginNeverKillsUsBySigpipe) {
    Json hello = {
        {"type", "hello"}, {"protocol_version", 1}, {"kind", "source"}, {"name", "x"}, {"version", "1"}};
    auto plugin =
        ScriptedPlugin::make("kiv-source-x", {{"script", {on("hello", {{{"send", hello}}, {{"exit", 0}}})}}});
    auto process = start(plugin);
    // 1 MiB is more than a pipe holds by default, so it can't vanish unnoticed into the buffer.
    // Writing to a pipe without a reader raises SIGPIPE, which by default would end this test
    // program instead of giving an error.
    std::vector<std::byte> big(1 << 20);
    auto written = send_arrow_stream(process, big);
    ASSERT_FALSE(written);
    EXPECT_EQ(fmt_plugin_error(written.error()), "plugin `kiv-source-x` exited unexpectedly (exit code: 0)");
}

TEST_F(Host, TwoPluginsStartedAtOnceEachSeeTheEndOfInput) {
    auto timings = testing::fast_timings();
    timings.close_exit_wait =
        Milliseconds(4000);  // a plugin that never saw its end of input would cost 4 s here
    set_host_timings(timings);
    auto first = ScriptedPlugin::make("kiv-source-a");
    auto second = ScriptedPlugin::make("kiv-source-b");
    std::optional<PluginProcess> a, b;
    // Two starts at once are what could let one child inherit the write end of the other's stdin.
    // That copy would keep the pipe open, and the other plugin would never see its input end.
    std::thread start_a([&] { a.emplace(start(first)); });
    std::thread start_b([&] { b.emplace(start(second)); });
    start_a.join();
    start_b.join();
    auto started = Clock::now();
    close_plugin(std::move(*a));
    close_plugin(std::move(*b));
    // A single missed end of input costs 4 s, so a bound of 3 s catches even one.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
}

TEST_F(Host, ClosingAPluginThatIgnoresEverything) {
    auto plugin = ScriptedPlugin::make("kiv-source-x", {{"at_eof", {{{"hang", true}}}}});
    auto process = start(plugin);
    auto id = process.registry_id;
    // The handle to the child is kept because the process is moved into close_plugin, and the exit
    // status is asked for afterwards.
    auto child = process.child;
    close_plugin(std::move(process));
    // This doesn't wait, so a status can only be there if close_plugin has already seen the plugin
    // end. The outer check is for the call itself, the inner one for a status being present.
    auto status = try_wait_child(*child);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->code, 1u);
    for (const auto& running : running_plugins()) EXPECT_NE(running.registry_id, id);
}

TEST_F(Host, GrandchildHoldingTheStreamsDoesNotHang) {
    auto plugin = ScriptedPlugin::make("kiv-source-x",
                                       {{"script", {on("describe", {{{"grandchild", 30}}, {{"exit", 5}}})}}});
    auto process = start(plugin);
    auto started = Clock::now();
    auto described = describe_plugin(process);
    ASSERT_FALSE(described);
    EXPECT_EQ(fmt_plugin_error(described.error()),
              "plugin `kiv-source-x` exited unexpectedly (exit code: 5)");
    // A grandchild inherits stdout and stderr and keeps them open after the plugin has exited.
    // Waiting for those streams to end would last as long as the grandchild, so the exit of the
    // plugin itself has to be enough.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

TEST_F(Host, ErrorAlreadySentStopsTheBatchesAndIsReadAgain) {
    auto plugin = ScriptedPlugin::make(
        "kiv-format-x",
        {{"script",
          {on("write", {{{"send", {{"id", "$id"}, {"type", "error"}, {"message", "disk full"}}}}})}}});
    auto process = start(plugin);
    ASSERT_TRUE(send_write_request(process, "out.csv", "csv", Json::object(), {}, std::nullopt));
    // The error must have arrived before the stream is sent; without this wait the outcome would
    // depend on which of the two is faster.
    ASSERT_TRUE(testing::wait_for_queued_frame(process));
    std::vector<std::byte> stream(16);
    auto sent = send_arrow_stream(process, stream);
    ASSERT_FALSE(sent);
    EXPECT_EQ(fmt_plugin_error(sent.error()), "disk full");
    // Sending the stream reported the error without using it up, so whoever waits for the final
    // reply gets the same one again.
    auto finished = await_reply(process, "a written reply");
    ASSERT_FALSE(finished);
    EXPECT_EQ(fmt_plugin_error(finished.error()), "disk full");
    // No Arrow frame may be in the transcript: the waiting error stops the stream before it is
    // written.
    for (const auto& frame : plugin.transcript()) EXPECT_NE(frame["frame"], "A");
}

TEST_F(Host, WriteAfterStdinClosedTakesThePendingError) {
    auto plugin = ScriptedPlugin::make(
        "kiv-source-x", {{"at_eof", {{{"send", {{"type", "error"}, {"message", "bye"}}}}, {{"exit", 0}}}}});
    auto process = start(plugin);
    {
        // The writer is guarded by this lock, as in the code that sends. Dropping it ends the
        // plugin's input, upon which the plugin sends its error and exits.
        std::lock_guard lock(process.stdin->lock);
        process.stdin->writer.reset();
    }
    auto described = describe_plugin(process);
    ASSERT_FALSE(described);
    // The request can't be written any more, but the reason the plugin gave is more useful than
    // the news that it exited, so that is what the caller gets.
    EXPECT_EQ(fmt_plugin_error(described.error()), "bye");
}

TEST_F(Host, DeliveriesAndConnectionChecks) {
    // The two entries for finish are used one after the other, so the first finish_write gets an
    // `ok` and the second a data frame.
    auto plugin = ScriptedPlugin::make(
        "kiv-destination-x",
        {{"script",
          {on("deliver",
              {{{"send", {{"id", "$id"}, {"type", "delivered"}, {"location", "l"}, {"attempts", 3}}}}}),
           on("finish", {{{"send", {{"id", "$id"}, {"type", "ok"}}}}}),
           on("finish", {{{"send_raw", "0000000141"}}})}}});
    auto process = start(plugin);
    auto text = [](const auto& result) {
        return result ? std::string("<ok>") : fmt_plugin_error(result.error());
    };
    // This and the next two calls are refused by the host before anything is sent: they don't
    // appear among the requests, and the first real delivery still gets the number 1.
    EXPECT_EQ(text(deliver_files(process, {}, Json::object(), Json::object())),
              "plugin `kiv-destination-x` broke the protocol: nothing to deliver");
    EXPECT_EQ(text(deliver_files(process, {{"a"}, {"b"}, {"c"}}, Json::object(), Json::object())),
              "3 files in one delivery, but the plugin doesn't advertise `multi_file`");
    EXPECT_EQ(
        text(deliver_message(process, {"t", "x", std::nullopt, "m"}, {}, Json::object(), Json::object())),
        "a message, but the plugin doesn't advertise `message`");
    auto location = deliver_files(process, {{"a", "r/a"}}, Json::object(), Json::object());
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, "l");
    EXPECT_EQ(process.delivery_attempts, 3u);
    auto location2 = deliver_files(process, {{"b"}}, Json::object(), Json::object());
    ASSERT_TRUE(location2);
    // The count belongs to the latest delivery and isn't added up: 3 for the first one, then 1 for
    // this one.
    EXPECT_EQ(process.delivery_attempts, 1u);
    EXPECT_EQ(text(finish_write(process)),
              "plugin `kiv-destination-x` sent `Ok` where a written reply was expected");
    EXPECT_EQ(text(finish_write(process)),
              "plugin `kiv-destination-x` sent `Arrow data` where a written reply was expected");
    // A field named as unresolved is sent as null. Here `host` is absent and gets added at the
    // end; in the next call it has the value "h", which is replaced in its place.
    ASSERT_TRUE(validate_connection(process, json(R"({"port":1})"), {"host"}));
    ASSERT_TRUE(validate_connection(process, json(R"({"host":"h","port":1})"), {"host"}));

    auto requests = plugin.received_requests();
    // hello, 2 delivers, 2 finishes, 2 connection checks
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(
        requests[1].dump(),
        R"({"id":1,"type":"deliver","local_path":"a","remote_path":"r/a","connection":{},"options":{}})");
    // The deliveries took the numbers 1 and 2. A finish takes no new number, so the first
    // connection check is 3 although four requests went out after the hello.
    EXPECT_EQ(
        requests[5].dump(),
        R"({"id":3,"type":"validate_connection","connection":{"port":1,"host":null},"unresolved":["host"]})");
    EXPECT_EQ(requests[6]["connection"].dump(), R"({"host":null,"port":1})");
}

// The first value set stays for the rest of the program, so this test can't undo its change. It
// has to run after HandshakeRequestsAndPoliteClose, whose expected hello contains "unreleased",
// and after anything else that would set a version.
TEST_F(Host, CoreVersionIsSetOnce) {
    EXPECT_EQ(core_version(), "unreleased");
    set_core_version("1.2.3");
    set_core_version("9.9.9");
    EXPECT_EQ(core_version(), "1.2.3");
}

}  // namespace
}  // namespace kiv
