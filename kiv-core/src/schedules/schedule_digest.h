#pragma once
// The digests with which orchestrators tell that a schedule changed: one per schedule definition
// and one over every schedule of the project. Both are taken over canonical JSON, so the order in
// which a file writes its keys never changes them.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct Project;
struct Schedule;
struct ScheduledBinding;

// The layout version of the schedule document, which every digest also carries.
inline constexpr int schedule_document_version = 1;

// Lowercase hexadecimal SHA-256 of "kiv_schedule_v1\n" and the value's canonical JSON text.
std::string digest_schedule_text(const nlohmann::ordered_json& value);

// Over the timing, zone, vars, `enabled` and the Bindings (in order) that the schedule runs.
std::string hash_schedule_definition(const Project& project, const Schedule& schedule);
// The same, given the Bindings the schedule runs.
std::string hash_schedule_definition(const Project& project, const Schedule& schedule,
                                     const std::vector<ScheduledBinding>& bindings);

// Over every schedule's name and definition digest, enabled or not.
std::string hash_schedules(const Project& project);
// The same, given each schedule's definition digest in the order of the project's schedules.
std::string hash_schedules(const Project& project, const std::vector<std::string>& definition_hashes);

}  // namespace kiv
