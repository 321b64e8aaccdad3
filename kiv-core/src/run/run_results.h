#pragma once
// The record of one Binding run, `runs/<run id>/run_results.json`, and its exact JSON form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/codes.h"
#include "kiv-core/src/project/setting.h"
#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/params.h"
#include "lib/base/result.h"

namespace kiv {

inline constexpr const char* run_results_schema = "kiv/run-results/v1";

struct ResultSetRecord {
    std::string name;
    std::string query;
    std::string connection;
    std::uint64_t rows = 0;
    std::vector<std::string> columns;  // field names in order
};

struct OutputFileRef {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::optional<std::string> delivered_to;
};

struct OutputFile {
    OutputFileRef file;
    std::optional<std::string> output;  // the output's name
};

struct Delivery {
    std::string profile;
    std::optional<std::string> type;
    std::string target;
    std::string status;  // "delivered", "failed" or "not_delivered"
    // Left out of the JSON when absent.
    std::optional<std::string> location;
    std::optional<std::uint32_t> attempts;
    std::optional<std::string> error;
    std::optional<ErrorCode> error_code;
};

struct MessageRecord {
    std::string title;
    std::string text;
};

struct OutputResult {
    std::optional<std::string> name;
    std::string format;
    std::vector<std::string> queries;
    std::string status;  // "delivered", "kept", "skipped" or "failed"
    std::optional<std::string> error;
    std::vector<OutputFileRef> files;
    std::optional<std::string> delivery;
    std::vector<Delivery> deliveries;
    std::optional<bool> when;              // left out when absent
    std::optional<MessageRecord> message;  // left out when absent
};

struct RunResults {
    std::string run_id;
    std::string report;
    std::optional<std::string> set;
    std::string binding;
    bool managed = true;
    std::optional<std::string> profile;
    std::vector<std::string> connections;
    std::string target;
    std::optional<std::string> schedule;
    std::optional<nlohmann::ordered_json> schedule_vars;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::string run_date;                     // %Y-%m-%d
    std::optional<std::string> scheduled_at;  // RFC 3339
    std::string timezone;
    Params params;
    RunStatus status = RunStatus::success;
    std::optional<std::string> error;
    std::optional<ErrorCode> error_code;
    std::optional<std::uint64_t> row_limit;  // present: a preview
    std::string started_at;                  // RFC 3339
    std::uint64_t duration_ms = 0;
    std::vector<ResultSetRecord> result_sets;
    std::vector<OutputFile> outputs;
    std::vector<OutputResult> output_results;
    std::optional<std::string> delivery;
    std::vector<Delivery> deliveries;
    std::vector<std::string> schema_drift;
    std::filesystem::path target_path;
    std::vector<Setting> settings;
    std::optional<std::string> manifest_checksum;
};

// The record with its members in their fixed order; fails only on a path that isn't UTF-8.
base::Result<nlohmann::ordered_json> serialize_run_results(const RunResults& results);
// The file's bytes: secrets masked (while masking is on), two-space indentation, a final line feed.
base::Result<std::string> run_results_text(const RunResults& results);
// Creates the run folder when missing and replaces `run_results.json` in it whole.
base::Result<void> write_run_results(const std::filesystem::path& run_folder, const RunResults& results);

}  // namespace kiv
