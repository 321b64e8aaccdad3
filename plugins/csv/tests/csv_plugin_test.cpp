// The CSV plugin started as the host starts it, its files read back by Python's csv module.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/tests/every_type.h"
#include "lib/arrow/type_text.h"
#include "lib/os/run_collecting.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ResultSet = std::vector<arrow::RecordBatch>;

// A fresh directory per object, deleted with its contents at the end of the scope, also when an
// ASSERT leaves the test early.
struct Folder {
    fs::path path;
    Folder() {
        // `mkdtemp` replaces the six X characters in place, so it needs a writable string of its
        // own and not a literal.
        std::string pattern = (fs::temp_directory_path() / "kiv-csv-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
};

// Starts a new process and completes the handshake, so the returned plugin is ready for requests.
// The tests hand it to `close_plugin` when they are done.
PluginProcess start_plugin() {
    auto sink = discard_plugin_log();
    auto process =
        plugin_handshake(CSV_PLUGIN_EXECUTABLE, PluginId{PluginKind::format, "csv"}, sink, std::nullopt);
    EXPECT_TRUE(process) << (process ? "" : fmt_plugin_error(process.error()));
    return std::move(*process);
}

// One write conversation: the request, every batch of each result set and its end, `finish`.
PluginResult<WrittenFiles> write_csv(PluginProcess& plugin, const fs::path& path, Json options,
                                     const std::vector<ResultSet>& result_sets) {
    // The request announces one spec per result set, all alike, so the number of `ResultSetEnd`
    // messages sent below matches the number announced.
    std::vector<ResultSetSpec> specs(result_sets.size(), ResultSetSpec{"data", "data"});
    // An error at any step is returned in the same form as one from `finish_write`, so the failure
    // tests need not know at which step the plugin's refusal shows up.
    if (auto sent = send_write_request(plugin, path.string(), "csv", std::move(options), specs, std::nullopt);
        !sent)
        return std::unexpected(sent.error());
    for (const auto& result_set : result_sets) {
        for (const auto& batch : result_set)
            if (auto sent = send_result_sets(plugin, batch); !sent) return std::unexpected(sent.error());
        // The end marker is what separates result sets: two batches before one marker belong to
        // the same set, and a set without batches still sends its marker.
        if (auto sent = send_request(plugin, request::ResultSetEnd{}); !sent)
            return std::unexpected(sent.error());
    }
    return finish_write(plugin);
}

// The rows of the file as Python's csv module reads them.
Json python_rows(const fs::path& file, char delimiter = ',') {
    os::SpawnOptions options;
    // The system Python starts faster than a version manager's shim; the csv module is in both.
    options.program =
        fs::exists("/usr/bin/python3") ? fs::path("/usr/bin/python3") : *os::find_on_path("python3");
    // `newline=''` hands the line breaks to the csv module unchanged, which keeps a CRLF inside a
    // quoted field intact. `strict=True` turns malformed quoting into an exception, which ends
    // Python with a nonzero status and fails the check below. The file and the delimiter are
    // passed as arguments, so neither needs escaping in the script.
    options.args = {"-c",
                    "import csv, json, sys\n"
                    "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                    "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))\n",
                    file.string(), std::string(1, delimiter)};
    auto ran = os::run_collecting(options);
    EXPECT_TRUE(ran && ran->status.code == 0) << (ran ? ran->err : ran.error().message);
    // When Python could not be run the null value makes the caller's comparison fail as well. Note
    // that the rows come back as arrays of texts, since the csv module does not convert numbers.
    return ran ? Json::parse(ran->out) : Json();
}

// The raw bytes, for checks that Python's reader can't make, such as whether a field was quoted
// without need or a null differs from an empty text.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The columns must be in the order of the fields and equally long. An error from
// `make_record_batch` is shown as a test failure with its message.
arrow::RecordBatch batch_of(std::vector<arrow::Field> fields, std::vector<arrow::ArrayData> columns) {
    auto batch = arrow::make_record_batch(std::make_shared<arrow::Schema>(arrow::Schema{std::move(fields)}),
                                          std::move(columns));
    EXPECT_TRUE(batch) << batch.error().message;
    return *batch;
}

// `std::nullopt` becomes a null entry and "" an empty text; the writer treats the two differently.
arrow::ArrayData texts(std::vector<std::optional<std::string>> values) {
    arrow::Utf8Builder builder;
    for (const auto& value : values) value ? builder.append(*value) : builder.append_null();
    // This builder's `finish` returns a result that has to be unwrapped, unlike that of the
    // integer builder below.
    return *builder.finish();
}

arrow::ArrayData ints(std::vector<std::int64_t> values) {
    arrow::Int64Builder builder;
    for (auto value : values) builder.append(value);
    return builder.finish();
}

// The CSV field of a cell as the dump shows it: texts as they are, other values as their JSON
// text, null as an empty field.
std::string csv_field(const Json& cell) {
    // Null has to be handled before `dump`, which would give the text "null".
    if (cell.is_null()) return "";
    if (cell.is_string()) return cell.get<std::string>();
    // `dump` gives 1.5 or true without quotes, the same spelling the writer is expected to use.
    return cell.dump();
}

// Sends a single batch with one column per Arrow type and compares the file with the expected
// cells that come with the type list. A type added to that list is covered here without a change.
TEST(CsvPlugin, EveryArrowTypeReadsBackAsItsDisplayText) {
    Folder folder;
    std::vector<arrow::Field> fields;
    std::vector<arrow::ArrayData> columns;
    // Starts as an array holding one empty array, the header row, which the loop below fills with
    // the column names while it builds the columns.
    Json expected = Json::array({Json::array()});
    for (const auto& c : arrow::testing::every_type()) {
        // Type texts as column names put quotes and commas into the header.
        fields.push_back(arrow::field(arrow::arrow_type_text(c.type), c.type));
        columns.push_back(c.array);
        expected[0].push_back(fields.back().name);
    }
    auto batch = batch_of(fields, columns);
    // `cells` is a JSON array with one entry per row, so this loop turns the per-column lists into
    // rows. Three rows are compared, and the arrays in the type list need to have that length.
    for (int row = 0; row < 3; ++row) {
        Json cells = Json::array();
        for (const auto& c : arrow::testing::every_type())
            cells.push_back(csv_field(Json::parse(c.cells)[row]));
        expected.push_back(cells);
    }
    auto plugin = start_plugin();
    auto path = folder.path / "all.csv";
    auto written = write_csv(plugin, path, Json::object(), {{batch}});
    ASSERT_TRUE(written) << fmt_plugin_error(written.error());
    // The reply names the final path; the temporary name used while writing must not show up here.
    EXPECT_EQ(written->files, std::vector<std::string>{path.string()});
    EXPECT_TRUE(written->warnings.empty());
    auto rows = python_rows(path);
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // arrays.
    ASSERT_EQ(rows.size(), expected.size());
    // Comparing row by row names the row that differs instead of printing two whole tables.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
    close_plugin(std::move(plugin));
}

// Runs the same texts through three delimiters. "a,b" needs quotes with the comma and "a;b" with
// the semicolon, while quotes and line breaks need them in each case. The padded text checks that
// spaces at the ends survive.
TEST(CsvPlugin, QuotesWhatNeedsQuotingAndKeepsTheRest) {
    std::vector<std::optional<std::string>> values = {
        "plain", "a,b",        "say \"hi\"", "two\nlines", "cr\rlf\r\n", "Österreich 🙂",
        "",      std::nullopt, " padded ",   "a;b"};
    // `delimiter` and `header` repeat what `options` should lead to, defaults included: the first
    // case gives no options and expects a comma and a header.
    struct Case {
        Json options;
        char delimiter;
        bool header;
    };
    for (const Case& c :
         {Case{Json::object(), ',', true}, Case{{{"delimiter", ";"}, {"header", false}}, ';', false},
          Case{{{"delimiter", "\t"}}, '\t', true}}) {
        // Adds the options to failure messages, as the checks below are the same for all three
        // cases.
        SCOPED_TRACE(c.options.dump());
        // A new folder per case, so a file left by an earlier case can't be read by mistake.
        Folder folder;
        auto path = folder.path / "texts.csv";
        std::vector<std::int64_t> ids(values.size());
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int64_t>(i);
        auto batch =
            batch_of({arrow::field("id", arrow::int64()), arrow::field("text, \"quoted\"", arrow::utf8())},
                     {ints(ids), texts(values)});
        auto plugin = start_plugin();
        auto written = write_csv(plugin, path, c.options, {{batch}});
        ASSERT_TRUE(written) << fmt_plugin_error(written.error());
        Json expected = Json::array();
        // The second column's name holds a comma and quotes, so the header row is tested for
        // quoting too.
        if (c.header) expected.push_back({"id", "text, \"quoted\""});
        // Python returns "" for a null as well as for an empty text, so both are expected as ""
        // here. `WritesExactRfc4180Bytes` is the test that tells them apart.
        for (std::size_t i = 0; i < values.size(); ++i)
            expected.push_back({std::to_string(i), values[i].value_or("")});
        EXPECT_EQ(python_rows(path, c.delimiter), expected);
        close_plugin(std::move(plugin));
    }
}

// Builds a nullable column of any fixed-width type. The element type has to be the stored one, so
// a date32 column is made from `std::int32_t` day counts.
template <typename T>
arrow::ArrayData fixed(std::vector<std::optional<T>> values) {
    arrow::FixedWidthBuilder<T> builder;
    for (const auto& value : values) value ? builder.append(*value) : builder.append_null();
    return builder.finish();
}

// Uses characters that occur inside numbers, booleans and dates as delimiters. Unless such a field
// is quoted, it splits in two when read back: with "." as the delimiter a bare 1.5 would become
// the fields 1 and 5.
TEST(CsvPlugin, AFieldThatHoldsTheDelimiterIsQuotedWhateverItsType) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    arrow::BooleanBuilder flags;
    flags.append(true);
    flags.append(false);
    flags.append_null();
    // Numbers and booleans by the writer's quick columns (Int64, Float64) and by its general one.
    auto batch =
        batch_of({arrow::field("i64", arrow::int64()), arrow::field("f64", arrow::float64()),
                  arrow::field("f32", arrow::float32()), arrow::field("i32", arrow::int32()),
                  arrow::field("u8", arrow::uint8()), arrow::field("flag", arrow::boolean()),
                  arrow::field("day", arrow::date32()), arrow::field("text", arrow::utf8())},
                 {fixed<std::int64_t>({-12, 9000000000, std::nullopt}), fixed<double>({1.5, -2.5e-07, -inf}),
                  fixed<float>({0.25f, 3.0f, std::nullopt}), fixed<std::int32_t>({7, -3, 10}),
                  fixed<std::uint8_t>({200, 0, 1}), flags.finish(),
                  fixed<std::int32_t>({19797, 10956, std::nullopt}), texts({"a.b", std::nullopt, "s"})});
    // The values as the writer should spell them. The float 3.0f keeps its ".0", and the dates
    // count days from 1970-01-01: 19797 is 2024-03-15 and 10956 is 1999-12-31. Nulls are empty
    // texts.
    const Json rows = Json::parse(R"([
        ["i64", "f64", "f32", "i32", "u8", "flag", "day", "text"],
        ["-12", "1.5", "0.25", "7", "200", "true", "2024-03-15", "a.b"],
        ["9000000000", "-2.5e-07", "3.0", "-3", "0", "false", "1999-12-31", ""],
        ["", "-inf", "", "10", "1", "", "", "s"]])");
    // One process serves all the writes of the loop, so this also checks that a delimiter does not
    // carry over into the next write.
    auto plugin = start_plugin();
    // Characters that numbers, booleans and dates are written with, then the usual delimiters,
    // whose files stay without quotes around any number.
    for (const char delimiter :
         {'.', '-', '+', 'e', 't', 'a', 'n', 'i', '0', '1', '9', ',', ';', '\t', '|', ' '}) {
        SCOPED_TRACE(std::string("delimiter ") + delimiter);
        Folder folder;
        const auto path = folder.path / "out.csv";
        auto written = write_csv(plugin, path, {{"delimiter", std::string(1, delimiter)}}, {{batch}});
        ASSERT_TRUE(written) << fmt_plugin_error(written.error());
        EXPECT_EQ(python_rows(path, delimiter), rows);
        // For the other delimiters some fields must be quoted, so the plain text built below would
        // not match; reading back is the whole check for them.
        if (std::string_view(",;\t| ").find(delimiter) == std::string_view::npos) continue;
        // Joins the expected cells without any quoting. That is valid here because no cell holds
        // one of these five delimiters, a quote or a line break, and the empty cells are nulls and
        // not empty texts.
        std::string plain;
        for (const Json& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i)
                plain += (i ? std::string(1, delimiter) : "") + row[i].get<std::string>();
            plain += "\r\n";
        }
        // Python drops quotes that were not needed, so only the bytes can show that the numbers
        // were left bare.
        EXPECT_EQ(file_text(path), plain);
    }
    close_plugin(std::move(plugin));
}

// Fixes the exact bytes, including what a reader hides: CRLF row ends, `""` for an empty text,
// nothing for a null, and the blank line between two result sets.
TEST(CsvPlugin, WritesExactRfc4180Bytes) {
    Folder folder;
    auto path = folder.path / "exact.csv";
    auto first = batch_of({arrow::field("n", arrow::int64()), arrow::field("t", arrow::utf8())},
                          {ints({1, 2}), texts({"x", ""})});
    // Has the same fields as the first batch, so it can continue that result set. Its row is
    // expected right after row 2, without a second header.
    auto second = batch_of({arrow::field("n", arrow::int64()), arrow::field("t", arrow::utf8())},
                           {ints({3}), texts({std::nullopt})});
    auto other = batch_of({arrow::field("k", arrow::utf8())}, {texts({"a\"b"})});
    auto plugin = start_plugin();
    // Batches of one result set in several frames, and two result sets in one file.
    auto written = write_csv(plugin, path, Json::object(), {{first, second}, {other}});
    ASSERT_TRUE(written) << fmt_plugin_error(written.error());
    // Read in order: the header n,t, two rows of the first batch, the row 3 with a null, an empty
    // line, then the second set with its header k and the text a"b with its quote doubled.
    EXPECT_EQ(file_text(path), "n,t\r\n1,x\r\n2,\"\"\r\n3,\r\n\r\nk\r\n\"a\"\"b\"\r\n");
    close_plugin(std::move(plugin));
}

// Three cases are refused for their options and one for its data after a good first batch. In the
// last one output may already have begun, so it also tests that the temporary file is cleaned up.
TEST(CsvPlugin, FailuresAreErrorRepliesAndLeaveNoFile) {
    Folder folder;
    auto numbers = batch_of({arrow::field("n", arrow::int64())}, {ints({1})});
    auto words = batch_of({arrow::field("w", arrow::utf8())}, {texts({"a"})});
    struct Case {
        const char* name;
        Json options;
        // The outer list holds result sets and the inner one batches: {{numbers, words}} is one
        // set with two batches, which is why the differing schemas clash.
        std::vector<ResultSet> result_sets;
        const char* code;
        const char* message;
    };
    for (const Case& c : {
             Case{"bad delimiter",
                  {{"delimiter", "||"}},
                  {{numbers}},
                  "csv/bad-option",
                  "`delimiter` must be one ASCII character other than a double quote or a line break, got "
                  "\"||\""},
             Case{"quote as delimiter",
                  {{"delimiter", "\""}},
                  {{numbers}},
                  "csv/bad-option",
                  "`delimiter` must be one ASCII character other than a double quote or a line break, got "
                  "\"\\\"\""},
             Case{"header not boolean",
                  {{"header", "yes"}},
                  {{numbers}},
                  "csv/bad-option",
                  "`header` must be true or false, got \"yes\""},
             Case{"schema changes",
                  Json::object(),
                  {{numbers, words}},
                  "csv/bad-data",
                  "a batch of a result set has another schema than its first"},
         }) {
        SCOPED_TRACE(c.name);
        auto path = folder.path / "out.csv";
        // Each case talks to a process of its own, so a failed conversation can't affect the next
        // one.
        auto plugin = start_plugin();
        auto written = write_csv(plugin, path, c.options, c.result_sets);
        ASSERT_FALSE(written);
        const auto* remote = written.error().as<plugin_errors::Remote>();
        // Stops the test here, since the two checks below dereference the pointer. It is null when
        // the error is of another kind than one replied by the plugin.
        ASSERT_NE(remote, nullptr) << fmt_plugin_error(written.error());
        EXPECT_EQ(remote->code, c.code);
        EXPECT_EQ(remote->message, c.message);
        // Looks at the whole folder and not just at out.csv, because the temporary file would be
        // beside it under another name. The cases can share the folder for the same reason.
        EXPECT_TRUE(fs::is_empty(folder.path));
        drop_stashed_error(plugin);
        close_plugin(std::move(plugin));
    }
}

// Checks the declared options and then their validation, both through the running plugin. The
// order of the declared fields is part of what is tested.
TEST(CsvPlugin, ValidateNamesEveryProblem) {
    auto plugin = start_plugin();
    auto described = describe_plugin(plugin);
    ASSERT_TRUE(described);
    // Must hold before the fields are indexed below, hence an ASSERT.
    ASSERT_EQ(described->option_fields.size(), 2u);
    EXPECT_EQ(described->option_fields[0].name, "delimiter");
    EXPECT_EQ(described->option_fields[0].type, OptionType::char_);
    EXPECT_EQ(described->option_fields[1].name, "header");
    // Mixes a wrong type, an unknown key and a valid delimiter. The first two must both be
    // reported, in this order, which shows that checking goes on after a problem; the valid one
    // adds nothing.
    auto problems = validate_options_remote(plugin, {{"header", 1}, {"quote", "'"}, {"delimiter", "|"}});
    ASSERT_TRUE(problems);
    EXPECT_EQ(*problems,
              (std::vector<std::string>{"`header` must be true or false, got 1", "unknown option `quote`"}));
    // Both options have defaults, so an empty object is valid.
    auto none = validate_options_remote(plugin, Json::object());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    close_plugin(std::move(plugin));
}

}  // namespace
}  // namespace kiv
