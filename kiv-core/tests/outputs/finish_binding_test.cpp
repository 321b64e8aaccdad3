// The output stage of a Binding run from its spooled result sets: what a preview, --no-deliver,
// schema drift and --accept-schema-change do, and how the failures of single outputs add up.

#include "kiv-core/src/outputs/finish_binding.h"

#include <gtest/gtest.h>

#include "kiv-core/tests/outputs/output_fixture.h"

namespace kiv {
namespace {

using testing::batch_of;
using testing::output_of;
using testing::read_text;
using testing::StageFixture;
namespace fs = std::filesystem;

// Every test starts from one result set, `orders`, with two rows and an Int64 `id`, and calls
// finish_binding on the state. Tests that need a second run reuse the same fixture, so that the
// snapshot on disk carries over.
struct FinishFixture : StageFixture {
    FinishFixture() {
        context.schema_folder = project / "target/schema/daily/default";
        context.shared.delivery_claims = std::make_shared<DeliveryClaims>();
        add_result_set("q", "orders", {batch_of({1, 2}, {"a", "b"})});
    }

    // A csv output delivered to `local` at that path.
    void add_delivered_csv(std::string name, std::string path) {
        Output output = output_of("csv", std::move(name));
        add_output(output);
        // The destination goes straight into the output's state, already resolved, so these tests
        // don't depend on rendering. It belongs to the state that add_output has just appended,
        // hence `back()`.
        state.outputs.back().destinations.push_back(
            ResolvedDestination{"local", Json::object(), {}, std::move(path)});
    }

    fs::path snapshot() const { return state.context.schema_folder / "last_success.json"; }

    // The next run of the Binding, the same result set now with `id` as Int32.
    void change_schema() {
        // Keeps only the destinations and resets everything else, such as status, error and files,
        // as a new run would have it. The destinations must survive because nothing in these tests
        // would fill them in again.
        for (auto& output : state.outputs) output = OutputState{output.destinations};
        // Only the recorded schema is replaced; the spooled rows stay as the fixture wrote them.
        // Calling this repeatedly gives the same Int32 schema each time.
        state.result_sets[0].schema = std::make_shared<const arrow::Schema>(
            arrow::Schema{{arrow::field("id", arrow::int32()), arrow::field("label", arrow::utf8())}});
        // The pending snapshot and the events belong to the run before. Left in place, its
        // warnings would show up in the checks of the next one.
        state.pending_snapshot.reset();
        events->events.clear();
    }

    std::vector<std::string> statuses() const {
        std::vector<std::string> texts;
        // An output that hasn't reached a status yet reads as "none", so a comparison shows it
        // instead of dereferencing an empty optional.
        for (const auto& output : state.outputs)
            texts.push_back(output.status ? std::string(output_status_text(*output.status)) : "none");
        return texts;
    }
};

TEST(FinishBinding, WritesDeliversAndSavesTheSnapshot) {
    FinishFixture f;
    f.add_delivered_csv("daily", "out/daily.csv");
    ASSERT_TRUE(finish_binding(f.state));
    // The header comes from the field names, and each line, the last included, ends in CRLF.
    EXPECT_EQ(read_text(f.project / "out/daily.csv"), "id,label\r\n1,a\r\n2,b\r\n");
    EXPECT_EQ(f.statuses(), std::vector<std::string>{"delivered"});
    EXPECT_TRUE(fs::exists(f.snapshot()));
}

TEST(FinishBinding, PreviewAndNoDeliverKeepOutputs) {
    struct Case {
        bool preview;
        const char* note;
        bool snapshot_saved;
    };
    // Both cases keep the file in the run folder and deliver nothing, but they differ in the
    // snapshot: a run with --no-deliver still saves it, a preview doesn't.
    for (const Case& c : {Case{true, "preview: not delivered", false},
                          Case{false, "--no-deliver: output kept locally", true}}) {
        FinishFixture f;
        // A row limit is what makes a run a preview; there is no separate flag for it in the
        // request.
        if (c.preview) f.request.row_limit = 100;
        f.request.no_deliver = !c.preview;
        f.add_delivered_csv("daily", "out/daily.csv");
        ASSERT_TRUE(finish_binding(f.state));
        EXPECT_TRUE(fs::exists(f.state.context.run_folder / "daily.csv"));
        EXPECT_FALSE(fs::exists(f.project / "out/daily.csv"));
        EXPECT_EQ(f.state.outputs[0].delivery_note, c.note);
        EXPECT_EQ(f.statuses(), std::vector<std::string>{"kept"});
        EXPECT_EQ(f.steps().back(),
                  "Preview not delivered; output stays in target/run/daily/default/runs/r1");
        EXPECT_EQ(fs::exists(f.snapshot()), c.snapshot_saved);
    }
}

TEST(FinishBinding, SchemaDrift) {
    FinishFixture f;
    f.add_delivered_csv("daily", "out/daily.csv");
    ASSERT_TRUE(finish_binding(f.state));
    // The snapshot with the Int64 schema is the baseline that the refused runs and the preview
    // below must leave byte for byte as it is.
    const std::string first = read_text(f.snapshot());

    // Without --accept-schema-change: not delivered, the snapshot untouched; also with --no-deliver.
    for (bool no_deliver : {false, true}) {
        f.change_schema();
        // Removes the file delivered by the first run; otherwise the check below would find it and
        // couldn't tell whether this run delivered. In the second round there is nothing to
        // remove, which isn't an error.
        fs::remove(f.project / "out/daily.csv");
        f.request.no_deliver = no_deliver;
        auto finished = finish_binding(f.state);
        ASSERT_FALSE(finished);
        // Both rounds expect the same text, still counted from Int64. That works because a refused
        // run doesn't save its schema, so the drift is reported again until it is accepted.
        EXPECT_EQ(
            finished.error(),
            (RunError{
                "schema drift since the last successful run: `orders`: column `id` changed type from "
                "Int64 to Int32; the output is in target/run/daily/default/runs/r1 but was not delivered "
                "— pass --accept-schema-change to deliver it and accept the new schema",
                DiagnosticCode::run_failed}));
        EXPECT_FALSE(fs::exists(f.project / "out/daily.csv"));
        EXPECT_EQ(read_text(f.snapshot()), first);
    }

    // A preview doesn't look.
    f.change_schema();
    f.request.no_deliver = false;
    // The schema differs from the snapshot here too, yet the run succeeds without a warning, since
    // a sample is neither compared nor saved.
    f.request.row_limit = 10;
    ASSERT_TRUE(finish_binding(f.state));
    EXPECT_EQ(read_text(f.snapshot()), first);
    EXPECT_TRUE(f.warnings().empty());

    // Accepted: warned about, delivered, and the new schema saved.
    f.change_schema();
    // The row limit has to go first: with it the run would still be a preview, and accepting the
    // change would have no effect.
    f.request.row_limit.reset();
    f.request.accept_schema_change = true;
    ASSERT_TRUE(finish_binding(f.state));
    EXPECT_EQ(f.warnings(),
              std::vector<std::string>{"  schema changed since the last successful run (accepted): "
                                       "`orders`: column `id` changed type from Int64 to Int32"});
    // The loop above removed this file and no run since has delivered, so it can only come from
    // the accepted run.
    EXPECT_TRUE(fs::exists(f.project / "out/daily.csv"));
    EXPECT_NE(read_text(f.snapshot()), first);
    EXPECT_NE(read_text(f.snapshot()).find("Int32"), std::string::npos);
}

TEST(FinishBinding, AnEarlierRunDeliversWithoutSavingTheSnapshot) {
    FinishFixture f;
    // Delivery doesn't depend on this flag, but saving the snapshot does, so that such a run
    // doesn't replace the schema later runs are compared with.
    f.context.may_become_current = false;
    f.add_delivered_csv("daily", "out/daily.csv");
    ASSERT_TRUE(finish_binding(f.state));
    EXPECT_TRUE(fs::exists(f.project / "out/daily.csv"));
    EXPECT_FALSE(fs::exists(f.snapshot()));
}

// The outputs are `first` at 0, `table` at 1, `never` at 2, `quiet` at 3 and `second` at 4. One
// failure doesn't stop the others: each output still gets its own status, and the errors are
// joined at the end.
TEST(FinishBinding, FailuresOfSingleOutputsAddUp) {
    FinishFixture f;
    Output broken = output_of("message", "first");
    broken.options = {{"text", "{{ nothing.here }}"}};
    f.add_output(broken);
    f.add_delivered_csv("table", "out/table.csv");
    // No profile has this name, so the csv output fails at delivery, while the two broken messages
    // fail at rendering. The different causes make it visible whose code the joined error takes.
    f.state.outputs[1].destinations[0].profile = "nobody";
    Output skipped = output_of("csv", "never");
    skipped.when = "false";
    f.add_output(skipped);
    Output empty = output_of("message", "quiet");
    // Renders to white space only, which counts as an empty message and skips the output instead
    // of failing it.
    empty.options = {{"text", "  {{ '' }}  "}};
    f.add_output(empty);
    broken.name = "second";
    f.add_output(broken);
    auto finished = finish_binding(f.state);
    ASSERT_FALSE(finished);
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{"failed", "failed", "skipped", "skipped", "failed"}));
    const auto& outputs = f.state.outputs;
    // The errors are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(outputs[0].error && outputs[1].error && outputs[4].error);
    // File outputs first, then the messages in their order; the first failure's code.
    EXPECT_EQ(finished.error().message,
              *outputs[1].error + "; " + *outputs[0].error + "; " + *outputs[4].error);
    EXPECT_EQ(finished.error().code, ErrorCode(DiagnosticCode::delivery_failed));
    EXPECT_TRUE(outputs[0].error->starts_with("output `first`: ")) << *outputs[0].error;
    EXPECT_FALSE(fs::exists(f.state.context.run_folder / "never.csv"));
    EXPECT_FALSE(fs::exists(f.state.context.run_folder / "quiet.md"));
    // A single failed output is enough to keep the snapshot from being saved, even though others
    // were merely skipped.
    EXPECT_FALSE(fs::exists(f.snapshot()));
}

}  // namespace
}  // namespace kiv
