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
class SharedNames;

// list through columns, for a Renderer built from the options; the names that are the same in
// many environments are taken from `shared`.
void register_renderer_names(jinja::Environment& env, const RendererOptions& options,
                             const RenderSlots& slots, const std::shared_ptr<LookupState>& lookups,
                             SharedNames& shared);
// ref and dispatch, which need the macro header, the namespace templates and the set-up's
// compiled templates; `macros` was read without failing.
void register_template_functions(jinja::Environment& env, const RendererOptions& options,
                                 const MacroSetup& macros, const std::shared_ptr<LookupState>& lookups);
// Everything a Limited environment has: the names that need no connection, then the refusing
// functions and values in place of those that do.
void register_limited_names(jinja::Environment& env, const RunContext& context,
                            const nlohmann::ordered_json& variables, const VarOverrides& overrides);

}  // namespace kiv
