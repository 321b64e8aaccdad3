/*
 * Makes the Renderers of a Binding on demand and caches them in its state. binding_renderer
 * settles which profile and connection type a request means, and make_renderer assembles the
 * options from the context, the project and the pool. The pool must exist before the first
 * Renderer is made, because the type lookup and the render session both use it.
 */
#include "kiv-core/src/binding/binding_renderer.h"

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/pool_render_session.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/project_renderer_options.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "lib/base/broken_invariant.h"

namespace kiv {

namespace {

// Takes the connection already settled by the caller; an empty type means that none is known.
RunResult<Renderer> make_renderer(BindingState& state, const std::optional<std::string>& connection,
                                  std::string connection_type) {
    const BindingContext& context = state.context;
    const Project& project = *context.project;
    auto limited = std::make_shared<const Limited>(context.run, context.base_vars, context.overrides);

    SqlLogSink sql_log = sql_log_handler(context.sink);
    RendererOptions options = project_renderer_options(project, state.macros);
    options.context = context.run;
    options.variables = context.base_vars;
    options.overrides = context.overrides;
    options.connection_type = std::move(connection_type);
    options.connection = connection;
    options.profiles = state.pool->resolver;
    options.sources = make_source_resolver(project.sources, limited);
    // The session holds the pool and the stop token, so queries run from inside a template use the
    // Binding's connections and end with the run. The log handler is captured by value because the
    // session may outlive this call.
    options.session = std::make_shared<const PoolRenderSession>(
        connection, state.pool,
        [sql_log](const std::string& label, const std::string& sql) { (*sql_log)(label, sql); },
        context.run.calendar, context.request->stop);
    auto renderer = Renderer::create(options);
    if (renderer) return std::move(*renderer);
    return run_failure(DiagnosticCode::run_failed, renderer.error().text());
}

}  // namespace

RunResult<std::shared_ptr<Renderer>> binding_renderer(BindingState& state,
                                                      const std::optional<std::string>& connection) {
    // Entries are kept under the name asked for, not the one settled below, so no name and the
    // explicit name of the same profile give two Renderers. A failure isn't cached and is tried
    // again at the next call.
    if (auto cached = state.renderers.find(connection); cached != state.renderers.end())
        return cached->second;
    if (!state.pool) base::broken_invariant("the pool is made before rendering");

    std::optional<std::string> name = connection;
    std::string type;
    if (connection) {
        auto found = connection_type(*state.pool, *connection);
        // A connection asked for by name must be known. The unnamed case below ignores the same
        // failure and leaves the type empty.
        if (!found) return run_failure(DiagnosticCode::run_failed, found.error().message);
        type = std::move(*found);
    } else {
        // The Set's profile is only the starting point; once connections are resolved, the profile
        // found there replaces it.
        name = state.context.binding->set.profile;
        if (state.resolved_connections && state.resolved_connections->profile)
            name = state.resolved_connections->profile;
        if (name)
            if (auto found = connection_type(*state.pool, *name)) type = std::move(*found);
    }
    auto renderer = make_renderer(state, name, std::move(type));
    if (!renderer) return std::unexpected(std::move(renderer.error()));
    auto shared = std::make_shared<Renderer>(std::move(*renderer));
    state.renderers.emplace(connection, shared);
    return shared;
}

}  // namespace kiv
