/*
 * Builds the JSON record of one Binding run and stores it. Small builders turn the nested parts
 * into JSON, serialize_run_results joins them into one object, run_results_text makes that text,
 * and write_run_results puts the text on disk. A path may fail to convert, so the builders that
 * meet one return a Result and pass the first failure up; the others return plain JSON. Some
 * absent values are written as null and others leave their member out, so a change from one to the
 * other changes the file's form.
 */
#include "kiv-core/src/run/run_results.h"

#include <system_error>

#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/run/json_null.h"
#include "lib/os/atomic_write.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// An absent code becomes null, since a default-made Json is null, so the member is still there for
// readers.
Json code_or_null(const std::optional<ErrorCode>& code) {
    return code ? Json(std::string(error_code_name(*code))) : Json();
}

// The kind is worked out from the code and not stored in the record, so the two can't disagree.
Json kind_or_null(const std::optional<ErrorCode>& code) {
    return code ? Json(std::string(error_kind_text(error_kind_of(*code)))) : Json();
}

// The generic form writes `/` between folders on every platform. JSON text has to be UTF-8, while
// a file name may hold other bytes, so those are refused here as an ordinary error.
base::Result<std::string> path_text(const std::filesystem::path& path) {
    std::string written = path.generic_string();
    if (!text::is_valid_utf8(written)) return base::fail("path contains invalid UTF-8 characters");
    return written;
}

base::Result<Json> file_ref_json(const OutputFileRef& file) {
    auto path = path_text(file.path);
    if (!path) return std::unexpected(path.error());
    Json object = Json::object();
    object["path"] = *path;
    object["size"] = file.size;
    // A file that went nowhere keeps this member as null.
    object["delivered_to"] = or_null(file.delivered_to);
    return object;
}

Json delivery_json(const Delivery& delivery) {
    Json object = Json::object();
    object["profile"] = delivery.profile;
    object["type"] = or_null(delivery.type);
    object["target"] = delivery.target;
    object["status"] = delivery.status;
    // From here on a member is added just when its value is present: a delivery with neither
    // attempts nor error has no such keys, unlike `type` above, which turns null.
    if (delivery.location) object["location"] = *delivery.location;
    if (delivery.attempts) object["attempts"] = *delivery.attempts;
    if (delivery.error) object["error"] = *delivery.error;
    if (delivery.error_code) object["error_code"] = std::string(error_code_name(*delivery.error_code));
    return object;
}

Json deliveries_json(const std::vector<Delivery>& deliveries) {
    Json list = Json::array();
    for (const Delivery& delivery : deliveries) list.push_back(delivery_json(delivery));
    return list;
}

Json result_set_json(const ResultSetRecord& set) {
    Json object = Json::object();
    object["name"] = set.name;
    object["query"] = set.query;
    object["connection"] = set.connection;
    object["rows"] = set.rows;
    object["columns"] = set.columns;
    return object;
}

// The files are converted first, so one bad path gives up the whole output before its object is
// begun.
base::Result<Json> output_result_json(const OutputResult& output) {
    Json files = Json::array();
    for (const OutputFileRef& file : output.files) {
        auto entry = file_ref_json(file);
        if (!entry) return entry;
        files.push_back(std::move(*entry));
    }
    Json object = Json::object();
    object["name"] = or_null(output.name);
    object["format"] = output.format;
    object["queries"] = output.queries;
    object["status"] = output.status;
    object["error"] = or_null(output.error);
    object["files"] = std::move(files);
    object["delivery"] = or_null(output.delivery);
    object["deliveries"] = deliveries_json(output.deliveries);
    // Tests whether the value is present, not whether it is true: a `when` of false is still
    // written as false.
    if (output.when) object["when"] = *output.when;
    if (output.message)
        object["message"] = Json{{"title", output.message->title}, {"text", output.message->text}};
    return object;
}

// Each entry is a file reference with the output's name added as its last member, so changes to
// file_ref_json show up both here and in the files of each output result.
base::Result<Json> outputs_json(const RunResults& results) {
    Json list = Json::array();
    for (const OutputFile& output : results.outputs) {
        auto entry = file_ref_json(output.file);
        if (!entry) return entry;
        (*entry)["output"] = or_null(output.output);
        list.push_back(std::move(*entry));
    }
    return list;
}

base::Result<Json> output_results_json(const RunResults& results) {
    Json list = Json::array();
    for (const OutputResult& output : results.output_results) {
        auto entry = output_result_json(output);
        if (!entry) return entry;
        list.push_back(std::move(*entry));
    }
    return list;
}

}  // namespace

// The parts that can fail are made first, so the long list of assignments below needs no error
// checks. The JSON type is ordered: members are written in the order they are first assigned, and
// moving a line here moves the member in the file.
base::Result<Json> serialize_run_results(const RunResults& results) {
    auto outputs = outputs_json(results);
    if (!outputs) return outputs;
    auto output_results = output_results_json(results);
    if (!output_results) return output_results;
    auto target_path = path_text(results.target_path);
    if (!target_path) return std::unexpected(target_path.error());

    Json result_sets = Json::array();
    for (const ResultSetRecord& set : results.result_sets) result_sets.push_back(result_set_json(set));
    Json settings = Json::array();
    for (const Setting& setting : results.settings) settings.push_back(serialize_setting(setting));

    Json object = Json::object();
    object["schema_version"] = run_results_schema;
    object["run_id"] = results.run_id;
    object["report"] = results.report;
    object["set"] = or_null(results.set);
    object["binding"] = results.binding;
    object["managed"] = results.managed;
    object["profile"] = or_null(results.profile);
    object["connections"] = results.connections;
    object["target"] = results.target;
    object["schedule"] = or_null(results.schedule);
    object["schedule_vars"] = or_null(results.schedule_vars);
    object["vars"] = results.vars;
    object["run_date"] = results.run_date;
    object["scheduled_at"] = or_null(results.scheduled_at);
    object["timezone"] = results.timezone;
    object["params"] = params_json(results.params);
    object["status"] = std::string(run_status_text(results.status));
    object["error"] = or_null(results.error);
    object["error_code"] = code_or_null(results.error_code);
    // Made from error_code as well, so code and kind are either both null or both set.
    object["error_kind"] = kind_or_null(results.error_code);
    // Follows from row_limit alone: a limit of 100 gives preview true and row_limit 100, no limit
    // gives false and null. A limit of 0 is present too and counts as a preview.
    object["preview"] = results.row_limit.has_value();
    object["row_limit"] = or_null(results.row_limit);
    object["started_at"] = results.started_at;
    object["duration_ms"] = results.duration_ms;
    object["result_sets"] = std::move(result_sets);
    object["outputs"] = std::move(*outputs);
    object["output_results"] = std::move(*output_results);
    object["delivery"] = or_null(results.delivery);
    object["deliveries"] = deliveries_json(results.deliveries);
    object["schema_drift"] = results.schema_drift;
    object["target_path"] = *target_path;
    object["settings"] = std::move(settings);
    object["manifest_checksum"] = or_null(results.manifest_checksum);
    return object;
}

base::Result<std::string> run_results_text(const RunResults& results) {
    auto value = serialize_run_results(results);
    if (!value) return std::unexpected(value.error());
    return pretty_json_text(std::move(*value));
}

base::Result<void> write_run_results(const std::filesystem::path& run_folder, const RunResults& results) {
    auto text = run_results_text(results);
    // The text is complete before the disk is touched, so a path that can't be written leaves the
    // folder and any earlier file as they were.
    if (!text) return std::unexpected(text.error());
    std::error_code error;
    // A folder that exists already isn't an error here; the error_code form reports failures
    // without throwing.
    std::filesystem::create_directories(run_folder, error);
    if (error) return base::fail(error.message());
    auto written = os::write_atomic(run_folder / "run_results.json", *text);
    if (!written) return base::fail(written.error().message);
    return {};
}

}  // namespace kiv
