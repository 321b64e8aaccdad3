/*
 * Builds the JSON form of the run's records, the larger ones out of the smaller through
 * `array_of`. The ordered JSON type keeps members in the order of insertion, so the order of the
 * entries in this code is the order that readers see.
 */
#include "kiv-cli/src/output/json_records.h"

#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using json = nlohmann::ordered_json;

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The `to_json` overload is chosen by the element type. Because `out` starts as an array, an empty
// vector gives `[]` and not null.
template <typename T>
json array_of(const std::vector<T>& records) {
    json out = json::array();
    for (const auto& r : records) out.push_back(to_json(r));
    return out;
}

json text_array(const std::vector<std::string>& texts) {
    json out = json::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

}  // namespace

json to_json(const UsedProfile& r) {
    return json{{"role", r.role}, {"profile", r.profile}, {"target", r.target}, {"deliver", r.deliver}};
}

json to_json(const RunTargets& r) {
    return json{{"name", r.name}, {"from", r.from}, {"profiles", array_of(r.profiles)}};
}

json to_json(const PlannedQuery& r) {
    json out{{"query", r.query}, {"connection", r.connection}, {"type", r.type}, {"target", r.target}};
    // The one member here that is left out when empty, instead of being written as `[]`.
    if (!r.sources.empty()) out["sources"] = text_array(r.sources);
    return out;
}

json to_json(const PlannedDestination& r) {
    return json{{"profile", r.profile},
                {"kind", optional_text(r.kind)},
                {"target", optional_text(r.target)},
                {"path", optional_text(r.path)},
                {"delivers", r.delivers}};
}

json to_json(const PlannedOutput& r) {
    return json{{"name", optional_text(r.name)},
                {"format", r.format},
                {"output", r.output},
                {"destinations", array_of(r.destinations)}};
}

json to_json(const BindingPlan& r) {
    // Points into `r.outputs`, so it is valid only as long as the record; null when the plan has
    // no outputs.
    const PlannedOutput* first = r.outputs.empty() ? nullptr : &r.outputs.front();
    json out;
    out["report"] = r.report;
    out["set"] = optional_text(r.set);
    out["compiled"] = text_array(r.compiled);
    out["profile"] = optional_text(r.profile);
    out["queries"] = array_of(r.queries);
    out["target"] = r.target;
    // These three members repeat the first output at the top level, beside the full `outputs`
    // list. Without outputs they are "", "" and `[]`, so they are present in either case.
    out["format"] = first ? first->format : "";
    out["output"] = first ? first->output : "";
    out["destinations"] = first ? array_of(first->destinations) : json::array();
    out["outputs"] = array_of(r.outputs);
    out["schedules"] = text_array(r.schedules);
    return out;
}

json to_json(const ShownMessage& r) {
    return json{{"output", optional_text(r.output)},
                {"title", r.title},
                {"text", r.text},
                {"notes", text_array(r.notes)}};
}

json to_json(const SettingRecord& r) {
    return json{{"name", r.name}, {"value", optional_text(r.value)}, {"source", r.source}};
}

}  // namespace kiv
