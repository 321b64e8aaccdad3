/*
 * Makes functions that refuse whatever arguments they get. The name is kept as a view, so its text
 * must outlive the function.
 */
#include "kiv-core/src/render/live_functions.h"

#include <fmt/format.h>

#include "kiv-core/src/values/errors.h"

namespace kiv {

jinja::Function unavailable_function(std::string_view name) {
    return [name](jinja::State&, jinja::Arguments& args) -> jinja::Result<jinja::Value> {
        args.take_all();
        return invalid_operation(fmt::format("`{}()` isn't available in this version of kiv", name));
    };
}

}  // namespace kiv
