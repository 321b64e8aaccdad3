/*
 * Condenses a run request into Params and writes those as JSON. Dates and times become text in
 * build_params, so params_json only copies values and turns absent ones into null. A new field
 * needs a line in both functions, or it stays at its default or is missing from the JSON.
 */
#include "kiv-core/src/run/params.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/run/json_null.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {

Params build_params(const RunRequest& request, dates::Ymd run_date) {
    Params params;
    params.selector = request.selector;
    params.set = request.set;
    params.schedule = request.schedule;
    params.target = request.target;
    params.profile = request.profile;
    params.vars = request.vars;
    // The date goes through a day number to become text, so 5 March 2024 gives "2024-03-05".
    params.run_date = dates::date_text(dates::days_from_civil(run_date.year, run_date.month, run_date.day));
    // Without a scheduled time the field stays empty and is later written as null.
    if (request.scheduled_at) params.scheduled_at = dates::timestamp_seconds(*request.scheduled_at);
    params.timezone = request.timezone;
    params.output_name = request.output_name;
    params.output_path = request.output_path;
    params.dry_run = request.dry_run;
    params.preview = request.row_limit;
    params.accept_schema_change = request.accept_schema_change;
    return params;
}

nlohmann::ordered_json params_json(const Params& params) {
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    // The map is sorted, so the variables appear in name order, not in the order they were given.
    for (const auto& [name, value] : params.vars) vars[name] = value;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // members in the output.
    object["selector"] = or_null(params.selector);
    object["set"] = or_null(params.set);
    object["schedule"] = or_null(params.schedule);
    object["target"] = or_null(params.target);
    object["profile"] = or_null(params.profile);
    object["vars"] = std::move(vars);
    object["run_date"] = params.run_date;
    object["scheduled_at"] = or_null(params.scheduled_at);
    object["timezone"] = or_null(params.timezone);
    object["output_name"] = or_null(params.output_name);
    object["output_path"] = or_null(params.output_path);
    object["dry_run"] = params.dry_run;
    object["preview"] = or_null(params.preview);
    object["accept_schema_change"] = params.accept_schema_change;
    return object;
}

}  // namespace kiv
