#pragma once
// The names registered in the two template environments, in their order. Every function, filter
// and value that templates reach by name is registered here, so the whole table is in one place.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/render/var_functions.h"

namespace jinja {
class Environment;
}

namespace kiv {

struct LookupState;
struct RendererOptions;
struct RenderSlots;
struct MacroSetup;
struct RunContext;

// The names of a Renderer that read nothing of its Binding but the calendar, run date, locale
// and strictness: list and dict, env_var, the date functions and filters, the number filters and,
// when lenient, the placeholders of connection, destination and profile. They go into the base
// environment that the Binding's environment is layered over.
void register_shared_names(jinja::Environment& env, const RunContext& context, bool lenient);
// The rest of the names of a Renderer built from the options, from var through columns.
void register_renderer_names(jinja::Environment& env, const RendererOptions& options,
                             const RenderSlots& slots, const std::shared_ptr<LookupState>& lookups);
// ref and dispatch, which need the macro header, the namespace templates and the set-up's
// compiled templates; `macros` was read without failing.
void register_template_functions(jinja::Environment& env, const RendererOptions& options,
                                 const MacroSetup& macros, const RenderSlots& slots,
                                 const std::shared_ptr<LookupState>& lookups);
// Everything a Limited environment has: the names that need no connection, then the refusing
// functions and values in place of those that do.
void register_limited_names(jinja::Environment& env, const RunContext& context,
                            const nlohmann::ordered_json& variables, const VarOverrides& overrides);

}  // namespace kiv
