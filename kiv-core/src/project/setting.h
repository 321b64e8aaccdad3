#pragma once
// One recorded effective setting of a load and where its value came from.

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct SettingFromFlag {
    std::string flag;
};
struct SettingFromEnvironment {
    std::string variable;
};
struct SettingFromProjectFile {
    std::string key;
};
struct SettingFromProjectFolder {
    std::string description;
};
struct SettingFromDefault {};

using SettingSource = std::variant<SettingFromFlag, SettingFromEnvironment, SettingFromProjectFile,
                                   SettingFromProjectFolder, SettingFromDefault>;

struct Setting {
    std::string name;
    std::optional<std::string> value;
    SettingSource source;
};

std::string describe_setting_source(const SettingSource& source);
// {"name", "value" (null when none), "source"}, in that order.
nlohmann::ordered_json serialize_setting(const Setting& setting);

}  // namespace kiv
