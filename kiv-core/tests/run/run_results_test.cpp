/*
 * Checks the text of run_results.json and how it is written. Four functions build RunResults with
 * fixed ids, times and checksums, so that the same input gives the same text on each run. The
 * golden test compares that text with files kept in the source tree, and the other tests cover
 * writing into a run folder and paths that can't be put into JSON. The failed record is also the
 * base of the preview and masked ones, so a change to it reaches three golden files.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/run/run_results.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

// Taken from the source folder and not from the working directory, so the test finds its files
// wherever it is started, and regenerated files land in the source tree.
const std::filesystem::path golden_folder =
    std::filesystem::path(KIV_SOURCE_DIR) / "kiv-core/tests/run_results";

// A successful Binding with one file output delivered to a plugin destination and one kept
// message output.
RunResults success() {
    RunRequest request;
    request.selector = "sales";
    // The request has one var while the record below has two: `params` holds what was asked for,
    // `vars` what the Binding ended up with.
    request.vars = {{"region", "emea"}};
    RunResults r;
    r.run_id = "20260901T060000Z-k3fa";
    r.report = "sales";
    r.set = "emea";
    r.binding = "emea";
    r.profile = "warehouse";
    r.connections = {"warehouse"};
    r.target = "prod";
    r.vars = {{"region", "emea"}, {"limit", 10}};
    r.run_date = "2026-09-01";
    r.timezone = "Europe/Paris";
    r.params = build_params(request, {2026, 9, 1});
    r.started_at = "2026-09-01T06:00:00Z";
    r.duration_ms = 1520;
    // The column `région` puts a character outside ASCII into the record.
    r.result_sets = {{"orders", "orders", "warehouse", 1234, {"id", "amount", "région"}}};
    r.outputs = {
        {{"run/sales/emea/runs/20260901T060000Z-k3fa/sales.csv", 5120, "sftp://files/sales.csv"}, "daily"}};
    OutputResult file;
    file.name = "daily";
    file.format = "csv";
    file.queries = {"orders"};
    file.status = "delivered";
    // The same file appears under the run's outputs and under the output that made it, so it is
    // copied to keep the two equal.
    file.files = {r.outputs[0].file};
    file.delivery = "delivered to files";
    file.deliveries = {{"files", "sftp", "prod", "delivered", "sftp://files/sales.csv", 2, {}, {}}};
    file.when = true;
    OutputResult message;
    message.format = "message";
    message.queries = {"orders"};
    message.status = "kept";
    message.message = MessageRecord{"Daily sales", "**orders**\n- 1234"};
    r.output_results = {file, message};
    r.delivery = "delivered to files";
    r.deliveries = file.deliveries;
    r.target_path = "target";
    // One setting for each of three sources: a flag, the default and the project file. The masked
    // record adds one from the environment.
    r.settings = {{"target", "prod", SettingFromFlag{"--target"}},
                  {"target_path", "target", SettingFromDefault{}},
                  {"timezone", "Europe/Paris", SettingFromProjectFile{"timezone"}}};
    r.manifest_checksum = std::string(64, 'a');
    return r;
}

// A Binding without a Set that failed with a built-in code; its output never got a status.
RunResults failed() {
    RunResults r;
    r.run_id = "20260901T060000Z-zz01";
    r.report = "stock";
    r.binding = "default";
    r.managed = false;
    r.target = "dev";
    r.run_date = "2026-09-01";
    r.timezone = "UTC";
    r.params = build_params(RunRequest{}, {2026, 9, 1});
    r.status = RunStatus::error;
    r.error = "connection `wh` failed: no route";
    r.error_code = DiagnosticCode::connection_failed;
    r.started_at = "2026-09-01T06:00:00Z";
    OutputResult output;
    output.format = "csv";
    output.status = "failed";
    // The counterpart of the delivery in success(): the place and the number are empty, and the
    // error text and its code are filled in. The code comes from a plugin, unlike the built-in one
    // of the run itself.
    output.deliveries = {{"share",
                          "filecopy",
                          "dev",
                          "failed",
                          {},
                          {},
                          "share is down",
                          ErrorCode{plugin_error_code("filecopy/offline", "delivery")}}};
    r.output_results = {output};
    r.deliveries = output.deliveries;
    r.target_path = "/srv/kiv/target";
    return r;
}

// A preview: nothing delivered, no deliveries at all.
RunResults preview() {
    RunRequest request;
    request.row_limit = 100;
    request.scheduled_at = dates::UtcInstant(std::chrono::seconds(1788242400));
    request.schedule = "morning";
    // Starts from the failed record, so the error, its code, the outputs and the deliveries have
    // to be cleared; the rest, such as report `stock` and target `dev`, carries over.
    RunResults r = failed();
    r.status = RunStatus::success;
    r.error.reset();
    r.error_code.reset();
    r.output_results.clear();
    r.deliveries.clear();
    r.schedule = "morning";
    r.schedule_vars = nlohmann::ordered_json{{"window", "7d"}};
    r.scheduled_at = "2026-09-01T06:00:00Z";
    r.row_limit = 100;
    // Built again because failed() made its params from an empty request, without the schedule,
    // the time and the row limit.
    r.params = build_params(request, {2026, 9, 1});
    r.schema_drift = {"orders: column `amount` changed type from Int64 to Utf8"};
    return r;
}

// A failed run with a registered secret inside its error, a var and the value of a setting. The
// value is registered first, so the secret store knows it by the time the text is made.
RunResults masked() {
    secret_store().register_literal_values({"s3cr3t-run-results"});
    RunResults r = failed();
    r.error = "login as admin:s3cr3t-run-results refused";
    r.vars = {{"token", "s3cr3t-run-results"}};
    r.settings = {{"profiles_dir", "/home/s3cr3t-run-results", SettingFromEnvironment{"KIV_PROFILES_DIR"}}};
    return r;
}

TEST(RunResults, GoldenFiles) {
    struct Case {
        const char* file;
        RunResults (*make)();
    };
    const Case cases[] = {{"success.json", success},
                          {"failed.json", failed},
                          {"preview.json", preview},
                          {"masked.json", masked}};
    for (const Case& c : cases) {
        auto text = run_results_text(c.make());
        ASSERT_TRUE(text) << text.error().message;
        // Setting this variable to any value, even an empty one, rewrites the golden files. The
        // comparison below then reads back what was just written, so it says nothing about the
        // earlier contents.
        if (std::getenv("KIV_WRITE_GOLDEN")) testing::write_file(golden_folder / c.file, *text);
        EXPECT_EQ(*text, testing::read_file(golden_folder / c.file).value_or("(missing)")) << c.file;
    }
}

TEST(RunResults, WrittenWholeIntoANewRunFolder) {
    testing::TempFolder folder;
    // Several levels deep and not there yet: write_run_results has to create the folders itself.
    const auto run_folder = folder / "run/sales/emea/runs/20260901T060000Z-k3fa";
    ASSERT_TRUE(write_run_results(run_folder, success()));
    EXPECT_EQ(testing::read_file(run_folder / "run_results.json"), *run_results_text(success()));
    // The record must be the one entry left, so a temporary file used while writing would fail
    // this check.
    EXPECT_EQ(testing::entries(run_folder), (std::set<std::string>{"run_results.json"}));
}

TEST(RunResults, APathThatIsNotUtf8FailsTheRecord) {
    RunResults r = success();
    // The byte 0xff can't occur in UTF-8. The whole record fails with an error, so no text with a
    // damaged path is produced.
    r.outputs[0].file.path = "out/\xff.csv";
    EXPECT_EQ(run_results_text(r).error().message, "path contains invalid UTF-8 characters");
    // Starts again from a good record, so the second error can come from `target_path` alone.
    r = success();
    r.target_path = "t\xfe";
    EXPECT_EQ(run_results_text(r).error().message, "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace kiv
