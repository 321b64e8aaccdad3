/*
 * Gives a recorded setting as JSON, with its source put into words by visiting the variant.
 * `SourceText` needs an overload for each alternative of `SettingSource`; one added without it
 * stops the build.
 */
#include "kiv-core/src/project/setting.h"

#include <nlohmann/json.hpp>

namespace kiv {
namespace {

struct SourceText {
    std::string operator()(const SettingFromFlag& s) const { return s.flag; }
    std::string operator()(const SettingFromEnvironment& s) const { return s.variable; }
    // The key `locale` gives "`locale` in kiv_project.yml".
    std::string operator()(const SettingFromProjectFile& s) const {
        return "`" + s.key + "` in kiv_project.yml";
    }
    std::string operator()(const SettingFromProjectFolder& s) const { return s.description; }
    std::string operator()(const SettingFromDefault&) const { return "default"; }
};

}  // namespace

std::string describe_setting_source(const SettingSource& source) { return std::visit(SourceText{}, source); }

nlohmann::ordered_json serialize_setting(const Setting& setting) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["name"] = setting.name;
    // A default-built `ordered_json` is null, so the key stays in the object even without a value.
    object["value"] = setting.value ? nlohmann::ordered_json(*setting.value) : nlohmann::ordered_json();
    object["source"] = describe_setting_source(setting.source);
    return object;
}

}  // namespace kiv
