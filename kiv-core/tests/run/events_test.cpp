/*
 * Follows run events from the sinks that emit them, through a channel, to the operations of a
 * recording reporter. A sink without a buffer sends at once, while one from `binding_event_sink`
 * collects events until `flush_events` sends them as one batch. The channel closes when its last
 * sender is gone, so the tests release their sinks before they read it to the end. The last test
 * checks delivery path claims, where the first to claim a path holds it.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_reporter.h"
#include "kiv-core/src/run/run_shared.h"
#include "kiv-core/tests/recording_reporter.h"

namespace kiv {
namespace {

using testing::RecordingReporter;

// Every event the receiver gets, dispatched to the reporter until the channel closes.
void drain(EventReceiver& receiver, RecordingReporter& reporter) {
    // Both log sinks are taken once and used for the whole loop. The loop waits in `receive` while
    // a sender is alive, so a caller that still holds a sink would never get back from here.
    auto plugin_log = reporter.plugin_log_sink();
    auto sql_log = reporter.sql_log_sink();
    while (auto event = receiver.receive()) dispatch_event(reporter, std::move(*event), plugin_log, sql_log);
}

// The status keeps its default, which the reporter shows as success.
BindingResult result_of(std::string report, std::optional<std::string> set = std::nullopt) {
    BindingResult result;
    result.report = std::move(report);
    result.set = std::move(set);
    return result;
}

TEST(RunEvents, EachKindReachesItsReporterOperation) {
    auto [sender, receiver] = make_event_channel();
    // The null second field means no buffer, so each event below goes straight to the channel in
    // the order it is emitted.
    RunEventSink sink{std::move(sender), nullptr};
    emit_event(sink, RunEvent{run_events::BindingStarted{"sales", "emea"}});
    emit_event(sink, RunEvent{run_events::RunLog{"run/sales/emea/runs/1/kiv.log"}});
    emit_binding_vars(sink, "daily", std::nullopt, nlohmann::ordered_json{{"region", "emea"}});
    emit_step(sink, StepLevel::info, "Skipped", "output `a`");
    emit_warning(sink, "  careful");
    emit_compiled(sink, BindingPlan{.report = "sales"});
    emit_message(sink, ShownMessage{.title = "Daily"});
    emit_plugin_log(sink, "sqlite", "opened");
    emit_sql_log(sink, "q.sql:3", "select 1");
    emit_event(sink, RunEvent{run_events::SetRunning{"sales [emea]", true}});
    emit_event(sink, RunEvent{run_events::BindingFinished{result_of("sales", "emea")}});
    // A batch makes no call of its own. Its events are dispatched in order and nested batches are
    // opened too, so `inner` comes before `deep`.
    emit_event(
        sink,
        RunEvent{run_events::Batch{{RunEvent{run_events::Warning{"inner"}},
                                    RunEvent{run_events::Batch{{RunEvent{run_events::Warning{"deep"}}}}}}}});
    // Gives up the only sender, without which `drain` would wait forever.
    sink = {};

    RecordingReporter reporter;
    drain(*receiver, reporter);
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{
                                  "started sales emea",
                                  "log run/sales/emea/runs/1/kiv.log",
                                  R"(vars daily {"region":"emea"})",
                                  "step info Skipped output `a`",
                                  "warning   careful",
                                  "compiled sales",
                                  "message Daily",
                                  "plugin sqlite opened",
                                  "sql q.sql:3 select 1",
                                  "running sales [emea] on",
                                  "finished sales emea success",
                                  "warning inner",
                                  "warning deep",
                              }));
}

// Two Bindings of a threaded run, sending at the same time: each shows as running at once, and
// each one's other events arrive together, after its own `off`.
TEST(RunEvents, BufferedBindingsNeverInterleave) {
    auto [sender, receiver] = make_event_channel();
    RunEventSink run_sink{std::move(sender), nullptr};
    // Holds both threads until each has sent its `on`. Without it one Binding could finish before
    // the other starts, and the first two calls would not be the two `on` events.
    std::barrier both_started(2);
    auto binding = [&](std::string report, RunEventSink sink) {
        // Sent through `sender` directly, past the buffer, so the Binding shows as running at once
        // and not only after the flush.
        sink.sender.send(RunEvent{run_events::SetRunning{report, true}});
        both_started.arrive_and_wait();
        emit_event(sink, RunEvent{run_events::BindingStarted{report, std::nullopt}});
        for (int i = 0; i < 50; ++i)
            emit_step(sink, StepLevel::debug, "Executed", fmt::format("{} {}", report, i));
        emit_event(sink, RunEvent{run_events::BindingFinished{result_of(report)}});
        // Also sent past the buffer, and before the flush, so the `off` arrives ahead of the
        // Binding's own batch.
        sink.sender.send(RunEvent{run_events::SetRunning{report, false}});
        flush_events(sink);
    };
    {
        // Each thread gets a sink with a buffer of its own, while both send into the same channel.
        // The threads join at the end of this block, so all senders are gone before the channel is
        // drained.
        std::jthread a(binding, "a", binding_event_sink(run_sink));
        std::jthread b(binding, "b", binding_event_sink(run_sink));
        run_sink = {};
    }
    RecordingReporter reporter;
    drain(*receiver, reporter);

    // Two `on` events come first. Each Binding then adds 53 calls: its `off`, one start, 50 steps
    // and one finish, which makes 108 in all.
    ASSERT_EQ(reporter.calls.size(), 2u + 2 * 53);
    EXPECT_EQ(std::set<std::string>(reporter.calls.begin(), reporter.calls.begin() + 2),
              (std::set<std::string>{"running a on", "running b on"}));
    // Another Binding's `off` may come between one's `off` and its batch, never inside a batch.
    std::set<std::string> ended;
    // Past the `on` events, a call is either an `off` or the start of a whole batch. A batch is 52
    // calls long, so the loop skips 51 and its own increment takes the last step.
    for (std::size_t at = 2; at < reporter.calls.size(); ++at) {
        const std::string& call = reporter.calls[at];
        if (call.starts_with("running ")) {
            ASSERT_TRUE(call.ends_with(" off")) << call;
            // "running " is 8 characters long and the names here are single letters, so one
            // character is the whole name.
            ended.insert(call.substr(8, 1));
            continue;
        }
        ASSERT_TRUE(call.starts_with("started ")) << call;
        const std::string name = call.substr(8);
        EXPECT_TRUE(ended.contains(name));
        // Makes sure the batch's last call exists before the lines below index up to it.
        ASSERT_LE(at + 51, reporter.calls.size() - 1);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(reporter.calls[at + 1 + i], fmt::format("step debug Executed {} {}", name, i));
        EXPECT_EQ(reporter.calls[at + 51], "finished " + name + " success");
        at += 51;
    }
    EXPECT_EQ(ended.size(), 2u);
}

TEST(RunEvents, FlushSendsOneBatchOnlyWhenTheBufferHoldsEvents) {
    auto [sender, receiver] = make_event_channel();
    RunEventSink sink = binding_event_sink(RunEventSink{std::move(sender), nullptr});
    // Nothing is buffered yet, so this must send nothing. An empty batch would otherwise be the
    // first event received below, in place of the warning.
    flush_events(sink);
    // Shares the channel but has no buffer. It holds a sender of its own, so both sinks must be
    // released before the last `receive` can report the end.
    RunEventSink unbuffered{sink.sender, nullptr};
    emit_warning(unbuffered, "straight");
    sink = {};
    unbuffered = {};
    auto first = receiver->receive();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<run_events::Warning>(first->value));
    EXPECT_FALSE(receiver->receive());
}

// A plugin's I/O thread may outlive its Binding and log late: the line is still shown while
// the run lasts, and the handler never keeps the run's event loop from ending.
TEST(RunEvents, LogHandlersForwardLateLinesAndDontHoldTheChannel) {
    auto [sender, receiver] = make_event_channel();
    RunEventSink sink = binding_event_sink(RunEventSink{std::move(sender), nullptr});
    TextPairCallback plugin_log = plugin_log_handler(sink);
    SqlLogSink sql_log = sql_log_handler(sink);
    (*plugin_log)("sqlite", "early");
    // No flush follows this one, so the two lines logged after it must reach the channel without
    // waiting for another.
    flush_events(sink);
    (*plugin_log)("sqlite", "late");
    (*sql_log)("q.sql:1", "select 2");
    // Releases the sinks' last sender. The handlers don't keep the channel open, so the line
    // logged next has nowhere to go and is missing from the expected calls.
    sink = {};
    (*plugin_log)("sqlite", "after the run");

    RecordingReporter reporter;
    drain(*receiver, reporter);  // returns although the handlers are still alive
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{"plugin sqlite early", "plugin sqlite late",
                                                        "sql q.sql:1 select 2"}));
}

TEST(RunEvents, EventsAfterTheReceiverIsGoneAreDropped) {
    auto [sender, receiver] = make_event_channel();
    // With no receiver, a flush and a direct send must both return quietly. The test has no
    // expectations beyond getting to its end.
    receiver.reset();
    RunEventSink sink = binding_event_sink(RunEventSink{std::move(sender), nullptr});
    emit_warning(sink, "nobody listens");
    flush_events(sink);
    emit_warning(RunEventSink{sink.sender, nullptr}, "still nobody");
}

TEST(RunEvents, DeliveryPathClaims) {
    // A claim returns nothing when it is granted, and the holder's label when another Binding has
    // the path. Claiming again under the same label is granted. The destination is part of the
    // claim, so the same path under `other` is free.
    RunShared threaded{.target_folder = "target", .delivery_claims = std::make_shared<DeliveryClaims>()};
    EXPECT_EQ(claim_delivery_path(threaded, "share", "out/a.csv", "sales [emea]"), std::nullopt);
    EXPECT_EQ(claim_delivery_path(threaded, "share", "out/a.csv", "sales [apac]"), "sales [emea]");
    EXPECT_EQ(claim_delivery_path(threaded, "share", "out/a.csv", "sales [emea]"), std::nullopt);
    EXPECT_EQ(claim_delivery_path(threaded, "other", "out/a.csv", "sales [apac]"), std::nullopt);
    // The separator keeps a name that ends like a path apart from it.
    EXPECT_EQ(claim_delivery_path(threaded, "share/out", "a.csv", "x"), std::nullopt);
    // Other spellings of one path are the same claim.
    for (const char* spelling : {"./out/a.csv", "out//a.csv", "out/x/../a.csv"})
        EXPECT_EQ(claim_delivery_path(threaded, "share", spelling, "sales [apac]"), "sales [emea]")
            << spelling;

    // Without `delivery_claims` nothing is recorded, so a second Binding gets the same path too.
    RunShared outside_a_run{.target_folder = "target"};
    EXPECT_EQ(claim_delivery_path(outside_a_run, "share", "out/a.csv", "sales [emea]"), std::nullopt);
    EXPECT_EQ(claim_delivery_path(outside_a_run, "share", "out/a.csv", "sales [apac]"), std::nullopt);
}

}  // namespace
}  // namespace kiv
