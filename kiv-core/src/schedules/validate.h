#pragma once
// The checks of one timing's keys and their shapes; the cron and rule grammars have their own
// files. Pure: no file, clock or global state is read.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

// Every failing check's text, in order; empty when the timing passed. `what` names the entry
// ("a schedule", "a timing") and `keys` the forms it accepts, for the first check's message.
std::vector<std::string> validate_schedule(const nlohmann::ordered_json& timing, std::string_view what,
                                           std::string_view keys);

}  // namespace kiv
