#pragma once
// The text view of a schedule document: one row per occurrence, in its zone's wall-clock time,
// then the paused schedules; and the warning lines of its problems.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

// The table (or the "No firings" line) and the "Paused:" lines, each line ending in a newline.
std::string schedule_table_text(const nlohmann::ordered_json& document);

// "warning[{code}]: schedule `{name}`: {message}" per problem, each ending in a newline.
std::string schedule_problem_lines(const nlohmann::ordered_json& document);

}  // namespace kiv
