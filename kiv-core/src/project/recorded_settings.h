#pragma once
// The effective settings that decide where things come from, each with its source.

#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/project/setting.h"

namespace kiv {

// Removes every setting of that name, keeping the order of the others.
void remove_setting(std::vector<Setting>& settings, std::string_view name);
// Removes the setting's name, then appends it.
void record_setting(std::vector<Setting>& settings, Setting setting);

// "{name} = {value or unset} ({source})", one per setting in list order.
std::vector<std::string> setting_lines(const std::vector<Setting>& settings);

}  // namespace kiv
