/*
 * Registers the names that templates can use, in groups that depend on ever more: the run context
 * alone, then a renderer's options and slots, then its macro files. Functions that must see each
 * other's effects are handed the same slot or lookup state, which is how a render reports back to
 * its renderer. A lenient renderer relies on placeholders from the shared group, so that group has
 * to be registered with the same leniency. The Limited environment has a registration of its own,
 * with neither slots nor a session.
 */
#include "kiv-core/src/render/render_names.h"

#include "kiv-core/src/render/connection_values.h"
#include "kiv-core/src/render/dispatch.h"
#include "kiv-core/src/render/forbidden.h"
#include "kiv-core/src/render/macro_files.h"
#include "kiv-core/src/render/query_functions.h"
#include "kiv-core/src/render/ref_function.h"
#include "kiv-core/src/render/renderer_options.h"
#include "kiv-core/src/render/run_values.h"
#include "kiv-core/src/render/source_function.h"
#include "kiv-core/src/values/registration.h"
#include "lib/jinja/environment.h"

namespace kiv {
namespace {

// Takes the base class pointer, so that the different value classes all convert to one
// jinja::Value at the call.
jinja::Value object(std::shared_ptr<const jinja::Object> value) { return jinja::Value(std::move(value)); }

// `turn` is null in the Limited environment, which has no slots; a renderer passes the slot that
// its `run` value also gets.
void add_var(jinja::Environment& env, const nlohmann::ordered_json& variables, const VarOverrides& overrides,
             std::shared_ptr<ScheduleSlot> turn = nullptr) {
    env.add_function("var", var_function(variables, overrides, std::move(turn)));
}

void add_env_var(jinja::Environment& env) {
    // Holds nothing of the environment, so every environment shares one.
    static const jinja::Value env_var = jinja::make_function("env_var", env_var_function());
    // Goes in as a global because it is already a finished function value; the static is
    // initialised once, even with several threads.
    env.add_global("env_var", env_var);
}

// A renderer passes its `varies_by_binding` slot as `now_read`, so a flag raised there also keeps
// the query's SQL out of a plan.
void add_run_values(jinja::Environment& env, const RunContext& context,
                    std::shared_ptr<ScheduleSlot> turn = nullptr,
                    std::shared_ptr<Locked<bool>> now_read = nullptr) {
    env.add_global("target", object(std::make_shared<const TargetValue>(context.target)));
    env.add_global("run",
                   object(std::make_shared<const RunValue>(context, std::move(turn), std::move(now_read))));
}

void add_lenient_profile_values(jinja::Environment& env) {
    env.add_global("connection", object(std::make_shared<const LenientValue>()));
    env.add_global("destination", object(std::make_shared<const LenientValue>()));
    env.add_function("profile", lenient_profile_function());
}

// With lenient options this adds nothing, so the environment must have had register_shared_names()
// called with `lenient` true, or `connection`, `destination` and `profile` would be missing.
void add_profile_values(jinja::Environment& env, const RendererOptions& options, const RenderSlots& slots) {
    if (options.lenient) return;  // the base's placeholders serve
    env.add_global("connection",
                   object(std::make_shared<const LazyConnection>(options.connection, options.profiles)));
    env.add_global("destination", object(std::make_shared<const DestinationValue>(slots.destination)));
    env.add_function("profile", profile_function(options.profiles));
}

}  // namespace

// Reads nothing but the context and the leniency, so an environment with these names can serve as
// the base of several renderers that agree on both. Dates and number formats are bound to this
// context's calendar, date and locale.
void register_shared_names(jinja::Environment& env, const RunContext& context, bool lenient) {
    register_mutable_collections(env);
    add_env_var(env);
    register_date_functions(env, context.calendar, context.date);
    register_number_filters(env, context.locale);
    if (lenient) add_lenient_profile_values(env);
}

// `lookups` should be the state that register_template_functions() gets too, so that lookup() and
// a ref() of a lookup work on the same one.
void register_renderer_names(jinja::Environment& env, const RendererOptions& options,
                             const RenderSlots& slots, const std::shared_ptr<LookupState>& lookups) {
    add_var(env, options.variables, options.overrides, slots.schedule);
    env.add_function("raise_error", raise_error_function(slots.raised_error, options.lenient));
    add_run_values(env, options.context, slots.schedule, slots.varies_by_binding);
    add_profile_values(env, options, slots);
    env.add_function("source", source_function(SourceFunctionScope{
                                   .connection_type = options.connection_type,
                                   .source_uses = slots.source_uses,
                                   .rendered_sources = slots.rendered_sources,
                                   .resolver = options.sources,
                                   .profiles = options.profiles,
                                   .lenient = options.lenient,
                               }));
    env.add_function("lookup", lookup_function(lookups));
    // run_query() and columns() are built from one scope, so they agree on session, row limit and
    // leniency; `rendered_sources` is the slot that source() was given above.
    const QueryScope live{
        .session = options.session,
        .rendered_sources = slots.rendered_sources,
        .columns_memo = slots.columns_memo,
        .max_rows = options.run_query_max_rows,
        .lenient = options.lenient,
    };
    env.add_function("run_query", run_query_function(live));
    env.add_function("columns", columns_function(live));
}

// Kept apart from the other names because it needs the macro set-up; `macros.namespaces` is
// dereferenced unchecked and must be set.
void register_template_functions(jinja::Environment& env, const RendererOptions& options,
                                 const MacroSetup& macros, const RenderSlots& slots,
                                 const std::shared_ptr<LookupState>& lookups) {
    const MacroNamespaces& namespaces = *macros.namespaces;
    // Each call makes a new chain, so the nesting of refs is followed per environment, while
    // compiled templates and file texts are shared with the macro set-up.
    env.add_function("ref", ref_function(RefScope{
                                .project_dir = options.project_dir,
                                .macro_header = namespaces.header,
                                .compiled = macros.compiled,
                                .texts = macros.texts,
                                .sql_files = options.sql_files,
                                .chain = std::make_shared<RefChain>(),
                                .lookups = lookups,
                            }));
    // Gets the same `varies_by_binding` slot as the run values, so either of them can mark a
    // render as unfit for a plan.
    env.add_function("dispatch", dispatch_function(DispatchScope{
                                     .project_name = options.project_name,
                                     .connection_type = options.connection_type,
                                     .orders = options.dispatch_orders,
                                     .package_namespaces = namespaces.package_namespaces,
                                     .project_added = namespaces.project_added,
                                     .lenient = options.lenient,
                                     .varies_by_binding = slots.varies_by_binding,
                                 }));
}

// For values rendered before a connection is chosen: var() and the run values get no slots, and
// raise_error() is a variant that takes none. The names not allowed here are registered too, by
// register_forbidden_names().
void register_limited_names(jinja::Environment& env, const RunContext& context,
                            const nlohmann::ordered_json& variables, const VarOverrides& overrides) {
    register_mutable_collections(env);
    add_var(env, variables, overrides);
    add_env_var(env);
    env.add_function("raise_error", limited_raise_error_function());
    register_date_functions(env, context.calendar, context.date);
    register_number_filters(env, context.locale);
    add_run_values(env, context);
    register_forbidden_names(env);
}

}  // namespace kiv
