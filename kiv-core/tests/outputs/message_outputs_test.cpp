// Message outputs: bodies from templates, files or the results, titles, the `.md` file and its
// clashes, the row limit, and what a preview shows.

#include "kiv-core/src/outputs/message_outputs.h"

#include <gtest/gtest.h>

#include "kiv-core/src/outputs/finish_binding.h"
#include "kiv-core/tests/outputs/output_fixture.h"

namespace kiv {
namespace {

using testing::batch_of;
using testing::output_of;
using testing::read_text;
using testing::StageFixture;
namespace fs = std::filesystem;

// Messages are mostly built one at a time with build_message(state, index), without the rest of
// the output stage. The run date supplies the default title `daily: 2024-03-15`, and the
// underscore in `ops_team` shows where Markdown escaping applies.
struct MessageFixture : StageFixture {
    MessageFixture() {
        context.run.date = dates::days_from_civil(2024, 3, 15);
        state.output_renderer = [] {
            return RunResult<std::shared_ptr<Renderer>>(testing::daily_renderer({{"team", "ops_team"}}));
        };
        add_result_set("q", "q", {batch_of({1, 2}, {"a", "b"})});
    }

    // Without a name the output's file is called after the report, `daily.md`, which is how two
    // messages can clash.
    void add_message(std::optional<std::string> name, Json options) {
        Output output = output_of("message", std::move(name));
        output.options = std::move(options);
        add_output(output);
    }

    // Spools a result set of `rows` rows in batches of 1000.
    void add_rows(std::string query, std::int64_t rows) {
        std::vector<arrow::RecordBatch> batches;
        // For 2500 rows this makes batches of 1000, 1000 and 500, with std::min cutting the last
        // one short. For 0 rows it makes no batch at all.
        for (std::int64_t first = 0; first < rows; first += 1000) {
            std::vector<std::int64_t> ids;
            std::vector<std::optional<std::string>> labels;
            for (std::int64_t id = first; id < std::min(rows, first + 1000); ++id) {
                ids.push_back(id);
                labels.push_back("x");
            }
            batches.push_back(batch_of(ids, labels));
        }
        add_result_set(query, query, batches);
    }
};

TEST(MessageOutputs, BodiesAndTitles) {
    struct Case {
        const char* name;
        Json options;
        std::string file;  // the .md file's contents
    };
    // The default body lists each result set with its rows. In a text body, values are escaped for
    // Markdown (`ops\_team`) and the trailing blank lines shrink to one newline. In a title, runs
    // of white space, line breaks included, become single spaces, the ends are trimmed, and the
    // value isn't escaped.
    for (const Case& c : {
             Case{"default body and title", Json::object(), "# daily: 2024-03-15\n\n**q**\n- 1, a\n- 2, b\n"},
             Case{"text, Markdown mode",
                  {{"text", "rows: {{ results.q.row_count }} for {{ var('team') }}\n\n"}},
                  "# daily: 2024-03-15\n\nrows: 2 for ops\\_team\n"},
             Case{"title with white space",
                  {{"text", "x"}, {"title", "  Daily\n report\t\t{{ var('team') }} "}},
                  "# Daily report ops_team\n\nx\n"},
         }) {
        SCOPED_TRACE(c.name);
        MessageFixture f;
        f.add_message(std::nullopt, c.options);
        auto built = build_message(f.state, 0);
        ASSERT_TRUE(built) << built.error().message;
        // True means that there is a message to deliver; false, as in the next test, means that
        // the output was skipped without an error.
        EXPECT_TRUE(*built);
        EXPECT_EQ(read_text(f.state.context.run_folder / "daily.md"), c.file);
        ASSERT_EQ(f.recorded(0), std::vector<std::string>{"daily.md"});
        ASSERT_TRUE(f.state.outputs[0].message);
        EXPECT_EQ(f.steps().size(), 1u);
        EXPECT_TRUE(f.steps()[0].starts_with("Message ")) << f.steps()[0];
    }
}

TEST(MessageOutputs, AnEmptyBodySkipsTheOutput) {
    MessageFixture f;
    // The condition leaves only spaces and a newline. Building still succeeds, but returns false
    // and sets the status and note itself, before any file is written.
    f.add_message("quiet", {{"text", " {% if false %}x{% endif %}\n "}});
    auto built = build_message(f.state, 0);
    ASSERT_TRUE(built);
    EXPECT_FALSE(*built);
    EXPECT_EQ(f.state.outputs[0].status, OutputStatus::skipped);
    EXPECT_EQ(f.state.outputs[0].delivery_note, "skipped: the message is empty");
    EXPECT_FALSE(fs::exists(f.state.context.run_folder / "quiet.md"));
}

TEST(MessageOutputs, RowLimit) {
    struct Case {
        Json max_rows;
        std::string warning;
    };
    // Only a positive number is taken as the limit. The string "10" and the number -5 both fall
    // back to 1,000 without an error, and the warning states the limit actually used. The set has
    // 2,500 rows, so all three cases cut it.
    for (const Case& c : {Case{10,
                               "  results.big.rows holds the first 10 of 2,500 rows (`max_rows`); aggregate "
                               "in SQL, or raise `max_rows`"},
                          Case{"10",
                               "  results.big.rows holds the first 1,000 of 2,500 rows (`max_rows`); "
                               "aggregate in SQL, or raise `max_rows`"},
                          Case{-5,
                               "  results.big.rows holds the first 1,000 of 2,500 rows (`max_rows`); "
                               "aggregate in SQL, or raise `max_rows`"}}) {
        MessageFixture f;
        f.add_rows("big", 2500);
        Output output = output_of("message");
        output.queries = std::vector<std::string>{"big"};
        // Counts the rows the template can see, which shows that the limit applies to the data and
        // not just to the warning.
        output.options = {{"max_rows", c.max_rows}, {"text", "{{ results.big.rows | length }}"}};
        f.add_output(output);
        ASSERT_TRUE(build_message(f.state, 0));
        EXPECT_EQ(f.warnings(), std::vector<std::string>{c.warning});
        // This compares JSON values, so the string "10" doesn't equal the number 10 and that case
        // expects 1000.
        EXPECT_EQ(f.state.outputs[0].message->text, c.max_rows == 10 ? "10" : "1000");
    }
}

TEST(MessageOutputs, TemplateFiles) {
    MessageFixture f;
    fs::create_directories(f.project / "templates");
    // The mistake is on the second line so that the error has to give the line within the template
    // file. The temporary stream closes at the end of the statement, so the text is on disk before
    // the build reads it.
    std::ofstream(f.project / "templates/summary.md")
        << "Summary of {{ results.q.row_count }}\n{{ broken( }}";
    f.add_message("summary", {{"file", "summary.md"}});
    auto built = build_message(f.state, 0);
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().message.starts_with("templates/summary.md:2: ")) << built.error().message;

    // Opening the stream truncates the file, which removes the broken line. The same output can
    // then be built again after its failure, and the file is read afresh.
    std::ofstream(f.project / "templates/summary.md") << "Summary of {{ results.q.row_count }}";
    ASSERT_TRUE(build_message(f.state, 0));
    EXPECT_EQ(f.state.outputs[0].message->text, "Summary of 2");

    f.add_message("other", {{"file", "missing.md"}});
    // The message is the second output, hence index 1. The error gives the file as written in the
    // option, without the `templates/` folder.
    EXPECT_EQ(build_message(f.state, 1).error(),
              (RunError{"message file `missing.md` doesn't exist", DiagnosticCode::run_failed}));
}

TEST(MessageOutputs, FileClashes) {
    // Two unnamed messages of one report.
    MessageFixture f;
    f.add_message(std::nullopt, {{"text", "one"}});
    f.add_message(std::nullopt, {{"text", "two"}});
    ASSERT_TRUE(build_message(f.state, 0));
    // An unnamed output is referred to by its position counted from one, so index 0 appears as
    // `output 1`.
    EXPECT_EQ(build_message(f.state, 1).error(),
              (RunError{"it writes daily.md, as output 1 does; give them different `name:`s",
                        DiagnosticCode::run_failed}));
    // The clash is found before anything is written, so the first message's text is still in the
    // file.
    EXPECT_EQ(read_text(f.state.context.run_folder / "daily.md"), "# daily: 2024-03-15\n\none\n");

    // A file output after the message writes the same .md first: the message must not replace it.
    MessageFixture g;
    g.add_message(std::nullopt, {{"text", "one"}});
    Output table = output_of("csv", "daily");
    // The extension makes the csv output write `daily.md` too, the same file as the unnamed
    // message.
    table.extension = "md";
    g.add_output(table);
    // This goes through finish_binding because the order of the stage matters: the message comes
    // first in the list, but the file output is written first, so the message is the one that
    // fails.
    auto finished = finish_binding(g.state);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message,
              "output 1: it writes daily.md, as output `daily` does; give them different `name:`s");
    EXPECT_EQ(read_text(g.state.context.run_folder / "daily.md"), "id,label\r\n1,a\r\n2,b\r\n");
}

TEST(MessageOutputs, APreviewShowsTheMessageWithNotes) {
    MessageFixture f;
    // The plugin's type is `chat` and the profile is `team_chat`; keeping them different shows
    // that the note prints the profile first and the type in brackets.
    f.destination_plugins["chat"] = TEST_DESTINATION_PLUGIN_EXECUTABLE;
    f.loaded.profiles.destinations["team_chat"].targets["dev"] = ProfileTarget{"chat", Json::object()};
    f.loaded.profiles.destinations["archive"].nowhere.insert("dev");
    f.request.row_limit = 1500;
    Output output = output_of("message", "status");
    output.when = "results.q.row_count > 1";
    // 1,233 letters and one accented letter make 1,234 characters. In UTF-8 the last one takes two
    // bytes, so a count of bytes would give 1,235 and fail the notes below.
    output.options = {{"text", std::string(1233, 'x') + "é"}};
    f.add_output(output);
    // One destination of each kind: a plugin with a character limit, the built-in `local`, which
    // takes the file, and a profile that delivers nowhere on this target. The notes follow in the
    // same order.
    for (const char* profile : {"team_chat", "local", "archive"})
        f.state.outputs[0].destinations.push_back(
            ResolvedDestination{profile, Json::object(), {}, std::nullopt});
    ASSERT_TRUE(build_message(f.state, 0));
    const ShownMessage* shown = nullptr;
    // Keeps the last ShowMessage event; get_if gives null for the other kinds. The pointer refers
    // into the event list, so nothing may be added to the list while `shown` is in use.
    for (const auto& event : f.events->events)
        if (auto* message = std::get_if<run_events::ShowMessage>(&event.value)) shown = &message->message;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->output, "status");
    EXPECT_EQ(shown->title, "daily: 2024-03-15");
    EXPECT_EQ(shown->notes,
              (std::vector<std::string>{
                  "numbers come from a sample of at most 1,500 rows per query (--preview)",
                  "`when` passed (results.q.row_count > 1)",
                  "1,234 characters",
                  "team_chat (chat): 1,234 of 1,000 characters: over the limit, so it will be cut short",
                  "local (local): delivers the .md file",
                  "archive: delivers nowhere on this target",
              }));
    // A preview reports the message through the event alone, whereas a normal build records one
    // step.
    EXPECT_TRUE(f.steps().empty());
}

TEST(MessageOutputs, TheContextShowsOtherOutputs) {
    MessageFixture f;
    f.add_message(
        "summary",
        {{"text",
          "{{ outputs.table.status }} {{ outputs.later.status }} {{ outputs.table.files | join(',') }}"}});
    f.add_output(output_of("csv", "table"));
    f.add_output(output_of("csv", "later"));
    // The status and file are set by hand, as if `table` had already been delivered, while `later`
    // has no status and so reads as `pending`. Only the path is recorded: the file doesn't exist,
    // and the template shows it relative to the project folder.
    f.state.outputs[1].status = OutputStatus::delivered;
    f.state.outputs[1].files.push_back({f.state.context.run_folder / "table.csv", std::nullopt});
    ASSERT_TRUE(build_message(f.state, 0));
    EXPECT_EQ(f.state.outputs[0].message->text,
              "delivered pending target/run/daily/default/runs/r1/table.csv");
}

}  // namespace
}  // namespace kiv
