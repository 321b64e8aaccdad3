/*
 * Writes down the settings a load has settled on, each with its value and where it came from, into
 * the project's settings list. The small functions above record_load_settings translate the origin
 * kept for a value into a SettingSource, falling back to the default. The target, target folder
 * and profiles in the context must be filled before the call, since they are read here and not
 * worked out.
 */
#include "kiv-core/src/load/record_load_settings.h"

#include <fmt/format.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/project/recorded_settings.h"
#include "kiv-core/src/target/environment.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "lib/http/url.h"

namespace kiv {
namespace {

SettingSource run_target_source(const RunTarget& target) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when one is added. Until it is handled, it would be recorded as a default.
    switch (target.source) {
        case RunTargetSource::flag:
            return SettingFromFlag{"--target"};
        case RunTargetSource::environment:
            return SettingFromEnvironment{"KIV_TARGET"};
        case RunTargetSource::default_target:
            break;
    }
    return SettingFromDefault{};
}

SettingSource target_path_source(TargetPathSource source) {
    switch (source) {
        case TargetPathSource::flag:
            return SettingFromFlag{"--target-path"};
        case TargetPathSource::environment:
            return SettingFromEnvironment{"KIV_TARGET_PATH"};
        case TargetPathSource::project_setting:
            return SettingFromProjectFile{"target_path"};
        case TargetPathSource::default_path:
            break;
    }
    return SettingFromDefault{};
}

SettingSource profiles_dir_source(const std::string& origin) {
    // The origin is matched by its exact text. If the wording changes where it is set, the setting
    // is recorded as a default without any error.
    if (origin == "--profiles-dir") return SettingFromFlag{"--profiles-dir"};
    if (origin == "KIV_PROFILES_DIR") return SettingFromEnvironment{"KIV_PROFILES_DIR"};
    if (origin == "the project directory") return SettingFromProjectFolder{"the project directory"};
    return SettingFromDefault{};
}

SettingSource environment_or_default(const char* variable) {
    // An empty variable counts as not set and gives the default.
    if (env_non_empty(variable)) return SettingFromEnvironment{variable};
    return SettingFromDefault{};
}

}  // namespace

void record_load_settings(LoadContext& context) {
    Project& project = context.project;
    std::vector<Setting>& settings = project.settings;
    record_setting(settings, {"target", project.target.name, run_target_source(project.target)});
    record_setting(settings, {"target_path", slash_path(project.target_folder.path),
                              target_path_source(project.target_folder.source)});
    const std::filesystem::path profiles_file = project.profiles.folder / "profiles.yml";
    std::optional<std::string> profiles_dir;
    // The folder is taken back from the file path: `conf` gives `conf/profiles.yml` and then
    // `conf`. An empty folder gives `profiles.yml`, which has no parent, so no value is recorded.
    if (profiles_file.has_parent_path()) profiles_dir = profiles_file.parent_path().string();
    record_setting(settings, {"profiles_dir", profiles_dir, profiles_dir_source(project.profiles.origin)});
    record_setting(settings, {"plugins_dir", slash_path(plugins_dir(context.project_folder)),
                              environment_or_default("KIV_PLUGINS_DIR")});
    // An address's user information or query may carry a token: the recorded value is masked as
    // the downloads' messages mask it.
    const std::string registry = registry_url();
    const std::string shown = http::masked_url(registry);
    record_setting(settings, {"registry_url", shown, environment_or_default("KIV_REGISTRY_URL")});
    // The check needs the unmasked address, while the message repeats only the masked one. The
    // setting is recorded before this, so a rejected address still appears among the settings.
    if (!is_accepted_registry_address(registry)) {
        push_error(context.diagnostics, DiagnosticCode::invalid_field, std::nullopt, std::nullopt,
                   fmt::format("`KIV_REGISTRY_URL` `{}` must be an https address or a local path: the index "
                               "carries the checksums of the downloads",
                               shown));
    }
}

}  // namespace kiv
