/*
 * Keeps at most one setting per name, the latest recorded last, and formats the list as text.
 */
#include "kiv-core/src/project/recorded_settings.h"

#include <algorithm>

#include <fmt/format.h>

namespace kiv {

// `name` must not view a string inside `settings`, because erasing moves the elements while they
// are still being compared with it.
void remove_setting(std::vector<Setting>& settings, std::string_view name) {
    std::erase_if(settings, [&](const Setting& setting) { return setting.name == name; });
}

void record_setting(std::vector<Setting>& settings, Setting setting) {
    remove_setting(settings, setting.name);
    settings.push_back(std::move(setting));
}

std::vector<std::string> setting_lines(const std::vector<Setting>& settings) {
    std::vector<std::string> lines;
    lines.reserve(settings.size());
    for (const Setting& setting : settings) {
        lines.push_back(fmt::format("{} = {} ({})", setting.name, setting.value.value_or("unset"),
                                    describe_setting_source(setting.source)));
    }
    return lines;
}

}  // namespace kiv
