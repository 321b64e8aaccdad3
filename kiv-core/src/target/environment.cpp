/*
 * Narrows one environment lookup so that unset, empty and non-UTF-8 values all reach callers as
 * nullopt.
 */
#include "kiv-core/src/target/environment.h"

#include "lib/os/system.h"
#include "lib/text/utf8.h"

namespace kiv {

std::optional<std::string> env_non_empty(const char* name) {
    auto value = os::environment_variable(name);
    if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace kiv
