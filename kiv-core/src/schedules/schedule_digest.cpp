/*
 * Digests are made in two levels: each schedule's definition is gathered into one JSON value and
 * hashed, then those hashes, keyed by schedule name, are hashed again for the project. Both levels
 * go through digest_schedule_text. The overloads that are handed Bindings or hashes do the work;
 * the shorter ones first compute that input.
 */
#include "kiv-core/src/schedules/schedule_digest.h"

#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/schedules/schedule_bindings.h"
#include "lib/digest/sha256.h"

namespace kiv {

using Json = nlohmann::ordered_json;

std::string digest_schedule_text(const Json& value) {
    // Since the version is part of the hashed text, raising schedule_document_version changes
    // every digest even when no schedule changed.
    const std::string text =
        "kiv_schedule_v" + std::to_string(schedule_document_version) + "\n" + canonical_json_text(value);
    return digest::sha256_hex(text);
}

std::string hash_schedule_definition(const Project& project, const Schedule& schedule) {
    return hash_schedule_definition(project, schedule, bindings_of_schedule(project, schedule.name));
}

std::string hash_schedule_definition(const Project& project, const Schedule& schedule,
                                     const std::vector<ScheduledBinding>& scheduled) {
    Json bindings = Json::array();
    for (const ScheduledBinding& b : scheduled) {
        // A Binding without a Set hashes as null, which keeps it apart from a Set that is named
        // "default".
        const auto& set = b.binding->name;
        bindings.push_back({{"report", b.report->name}, {"set", set ? Json(*set) : Json(nullptr)}});
    }
    // The zone is the resolved one, so a new project `timezone` changes the digest of each
    // schedule that relies on it. The schedule's own name is left out: a rename alters only the
    // project's digest, where the name is the key.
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
    std::vector<std::string> hashes;
    const auto bindings = bindings_of_every_schedule(project);
    for (std::size_t i = 0; i < project.schedules.size(); ++i)
        hashes.push_back(hash_schedule_definition(project, project.schedules[i], bindings[i]));
    return hash_schedules(project, hashes);
}

std::string hash_schedules(const Project& project, const std::vector<std::string>& definition_hashes) {
    Json digests = Json::object();
    reserve_members(digests, project.schedules.size());
    std::unordered_set<std::string_view> named;
    // Needs one hash per schedule at the same index; the access is unchecked. Names a, b, a with
    // hashes 1, 2, 3 end as a: 3, b: 2.
    for (std::size_t i = 0; i < project.schedules.size(); ++i) {
        const std::string& name = project.schedules[i].name;
        // A name declared twice (an error of the load) keeps its first place and its last digest.
        if (named.insert(name).second)
            append_unique_member(digests, name, definition_hashes[i]);
        else
            digests[name] = definition_hashes[i];
    }
    return digest_schedule_text(digests);
}

}  // namespace kiv
