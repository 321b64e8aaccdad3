/*
 * Hashes schedules in two layers: each definition becomes a JSON object with a digest of its own,
 * and the project digest is taken over an object that maps schedule names to those digests. Both
 * layers end in the same function, so a change of version changes every digest.
 */
#include "kiv-core/src/occurrences/schedule_digest.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/schedules/schedule_bindings.h"
#include "lib/digest/sha256.h"

namespace kiv {

using Json = nlohmann::ordered_json;

std::string digest_schedule_text(const Json& value) {
    const std::string text =
        "kiv_schedule_v" + std::to_string(schedule_document_version) + "\n" + canonical_json_text(value);
    return digest::sha256_hex(text);
}

std::string hash_schedule_definition(const Project& project, const Schedule& schedule) {
    Json bindings = Json::array();
    for (const ScheduledBinding& scheduled : bindings_of_schedule(project, schedule.name)) {
        const auto& set = scheduled.binding->name;
        // Null keeps a Binding without a Set apart from one whose Set is named "default".
        bindings.push_back({{"report", scheduled.report->name}, {"set", set ? Json(*set) : Json(nullptr)}});
    }
    // The timing's name and its keys both count: renaming a timing changes the digest even if its
    // keys stay the same.
    const Json definition = {
        {"timing", schedule.timing_name ? Json(*schedule.timing_name) : Json(nullptr)},
        {"schedule", timing_keys_json(schedule.timing)},
        {"timezone", schedule_timezone(project, schedule)},
        {"vars", schedule.vars},
        {"enabled", schedule.enabled},
        {"bindings", std::move(bindings)},
    };
    return digest_schedule_text(definition);
}

std::string hash_schedules(const Project& project) {
    Json digests = Json::object();
    for (const Schedule& schedule : project.schedules)
        digests[schedule.name] = hash_schedule_definition(project, schedule);
    return digest_schedule_text(digests);
}

}  // namespace kiv
