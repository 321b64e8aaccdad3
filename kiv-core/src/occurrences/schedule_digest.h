#pragma once
// The digests with which orchestrators tell that a schedule changed: one per schedule definition
// and one over every schedule of the project. Both are taken over canonical JSON, so the order in
// which a file writes its keys never changes them.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct Project;
struct Schedule;

// The layout version of the schedule document, which every digest also carries.
inline constexpr int schedule_document_version = 1;

// Lowercase hexadecimal SHA-256 of "kiv_schedule_v1\n" and the value's canonical JSON text.
std::string digest_schedule_text(const nlohmann::ordered_json& value);

// Over the timing, zone, vars, `enabled` and the Bindings (in order) that the schedule runs.
std::string hash_schedule_definition(const Project& project, const Schedule& schedule);

// Over every schedule's name and definition digest, enabled or not.
std::string hash_schedules(const Project& project);

}  // namespace kiv
