/*
 * Turns parsed project arguments and the run's environment variables into the selection text and
 * the common part of a RunRequest.
 */
#include "kiv-cli/src/args/request_args.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {

std::optional<std::string> selection_text(const std::vector<std::string>& select,
                                          const std::vector<std::string>& positional) {
    // The two lists are never merged: one `--select` word is enough for the positional words to be
    // ignored.
    const std::vector<std::string>& words = select.empty() ? positional : select;
    if (words.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(words, " "));
}

RunRequest project_request(const ProjectArgs& args) {
    RunRequest request;
    request.target = args.target;
    // Taken from the load options so that a repeated variable resolves the same way here as when
    // the project is loaded.
    request.vars = project_load_options(args).vars;
    if (auto zone = resolve_timezone_flag(args)) request.timezone = zone->value;
    request.run_date = read_run_date_env();
    // The first test rules out a malformed KIV_RUN_AT, the second an unset one. The floor drops
    // fractions: 06:00:00.9 becomes 06:00:00.
    if (auto run_at = read_run_at_env(); run_at && *run_at)
        request.scheduled_at = std::chrono::floor<std::chrono::seconds>(**run_at);
    return request;
}

}  // namespace kiv
