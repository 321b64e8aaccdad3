/*
 * Settles the run's target from the flag, the environment or the default, and words its source.
 */
#include "kiv-core/src/project/run_target.h"

#include "kiv-core/src/target/environment.h"

namespace kiv {

RunTarget target_from_env(const std::optional<std::string>& flag) {
    // An empty flag counts as not given and falls through to the environment.
    if (flag && !flag->empty()) return RunTarget{*flag, RunTargetSource::flag};
    if (auto variable = env_non_empty("KIV_TARGET"))
        return RunTarget{*variable, RunTargetSource::environment};
    return RunTarget{};
}

std::string_view run_target_source_text(RunTargetSource source) {
    switch (source) {
        case RunTargetSource::flag:
            return "--target";
        case RunTargetSource::environment:
            return "KIV_TARGET";
        // Leaves the switch for the shared return below.
        case RunTargetSource::default_target:
            break;
    }
    return "default";
}

}  // namespace kiv
