/*
 * Takes a Binding from its variable check to its output stage by one of two walks over the Set's
 * queries. The managed walk alternates rendering and execution, query by query; the other renders
 * the whole list before a statement runs and serves dry runs, checks and unmanaged reports. Both
 * read the connections, pool and planned SQL that are put into the BindingState before either walk
 * starts, and both carry a Walk with the statement counter and the tab finding. Steps report
 * through RunResult, and the first failure ends the run.
 */
#include "kiv-core/src/binding/run_binding.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/binding/binding_renderer.h"
#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/build_binding_plan.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/live_checks.h"
#include "kiv-core/src/binding/load_connection_plan.h"
#include "kiv-core/src/binding/planned_query_sql.h"
#include "kiv-core/src/binding/render_query.h"
#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/src/binding/unmanaged_rules.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/variables/resolve_variables.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

using Statements = std::vector<RenderedStatement>;

// What one `run_binding` call keeps between its steps.
struct Walk {
    // Both references must outlive the Walk, which lives on the stack of one call.
    BindingState& state;
    const PipelineSteps& steps;
    // Counts queries, not statements: a query counts as one however many statements its file is
    // cut into.
    std::map<std::string, std::size_t> queries_per_connection;
    std::vector<std::string> checked;  // connections whose session support is known
    std::optional<std::string> tab_error;
    // Names each statement's spool file, so it runs on across queries and connections instead of
    // restarting for each.
    std::uint64_t statement_number = 0;

    const Set& set() const { return state.context.binding->set; }
    bool is_checked(const std::string& name) const {
        return std::ranges::find(checked, name) != checked.end();
    }
};

// Joins all problems into one message, so a user with several bad variables sees them together.
RunResult<> check_variables(const BindingContext& context) {
    auto problems = resolve_variables(context.report->var_schema, context.base_vars, context.overrides, true);
    if (problems.empty()) return {};
    return run_failure(DiagnosticCode::run_failed, fmt::format("{}", fmt::join(problems, "; ")));
}

// Copies the stored plan when there is one and resolves afresh otherwise. Either way the optional
// is filled, which the later steps rely on when they dereference it without a test.
RunResult<> resolve_connections(BindingState& state) {
    const BindingContext& context = state.context;
    const Project& project = *context.project;
    const Report& report = *context.report;
    const Set& set = context.binding->set;
    if (const ResolvedConnections* plan =
            load_connection_plan(project, report, set, context.base_vars, context.run, context.overrides))
        state.resolved_connections = *plan;
    else
        state.resolved_connections = resolve_render_connections(project, report, set, context.base_vars,
                                                                context.run, context.overrides);
    const auto& errors = state.resolved_connections->errors;
    if (errors.empty()) return {};
    std::vector<std::string> lines;
    for (const ConnectionFinding& finding : errors) {
        const std::string file = finding.file.generic_string();
        // A finding without a line keeps only its file: `a.yml:7: text` against `a.yml: text`.
        lines.push_back(finding.line ? fmt::format("{}:{}: {}", file, *finding.line, finding.message)
                                     : fmt::format("{}: {}", file, finding.message));
    }
    return run_failure(DiagnosticCode::parse_failed, fmt::format("{}", fmt::join(lines, "\n    ")));
}

void create_pool(BindingState& state, const PipelineSteps& steps) {
    auto pool = std::make_shared<ConnectionPool>();
    pool->project_folder = state.context.project->project_folder;
    pool->resolver = steps.resolver;
    pool->log_handler = plugin_log_handler(state.context.sink);
    // An unmanaged report gets a read-only pool, besides the statement check made before its
    // statements run.
    pool->read_only = !state.context.report->managed;
    pool->idle_plugins = state.context.request->idle_plugins;
    state.pool = std::move(pool);
}

RunResult<> create_folder(const fs::path& folder) {
    std::error_code error;
    // Only the error code tells failure: the call also returns false when the folder already
    // exists, which is fine here.
    fs::create_directories(folder, error);
    if (error) return run_failure(DiagnosticCode::run_failed, error.message());
    return {};
}

// Takes the first entry with the query's name. A missing entry and an entry without a connection
// end in the same failure.
RunResult<std::string> query_connection(const BindingState& state, const std::string& query) {
    for (const ResolvedQuery& resolved : state.resolved_connections->queries) {
        if (resolved.name != query) continue;
        if (resolved.connection) return *resolved.connection;
        break;
    }
    return run_failure(DiagnosticCode::run_failed, fmt::format("query `{}` has no connection", query));
}

// Only the general run_failed code is changed to render_failed; a failure with a more specific
// code passes through as it is.
RunResult<> resolve_destinations(Walk& walk) {
    if (!walk.steps.resolve_destinations) return {};
    auto resolved = walk.steps.resolve_destinations(walk.state);
    if (resolved || resolved.error().code != ErrorCode(DiagnosticCode::run_failed)) return resolved;
    return run_failure(DiagnosticCode::render_failed, std::move(resolved.error().message));
}

void send_render_warnings(const BindingState& state, const Renderer& renderer) {
    for (std::string& warning : take_render_warnings(renderer))
        emit_warning(state.context.sink, std::move(warning));
}

// The query at `at` in the Set's list.
RunResult<Statements> render_one(Walk& walk, std::size_t at, const Query& query,
                                 const std::string& connection) {
    const BindingContext& context = walk.state.context;
    // Planned SQL is looked up by position, so the list must be either empty or in step with the
    // Set's queries. No renderer is created on this path.
    if (!walk.state.planned_sql.empty()) {
        const QueryRenderPlace place{
            context.project->project_folder, context.compiled_folder, {}, context.sink};
        return rendered_query(place, query, connection, walk.state.planned_sql[at], walk.tab_error);
    }
    auto renderer = binding_renderer(walk.state, connection);
    if (!renderer) return std::unexpected(std::move(renderer.error()));
    const ResolvedQuery* resolved = nullptr;
    // Keeps the first match, the same entry that query_connection picks for this name.
    for (const ResolvedQuery& entry : walk.state.resolved_connections->queries)
        if (entry.name == query.name && !resolved) resolved = &entry;
    // The place only views the entry's source list, so the resolved connections must not change
    // while the query renders.
    const QueryRenderPlace place{
        context.project->project_folder, context.compiled_folder,
        resolved ? std::span<const std::string>(resolved->depends_on) : std::span<const std::string>(),
        context.sink};
    return render_query(place, **renderer, query, connection, walk.tab_error);
}

RunResult<std::shared_ptr<PooledConnection>> pooled(BindingState& state, const std::string& connection) {
    auto found = resolve_connection(*state.pool, connection);
    if (!found) return run_failure(DiagnosticCode::run_failed, std::move(found.error().message));
    return std::move(*found);
}

RunResult<> execute(Walk& walk, const RenderedStatement& statement) {
    auto connection = pooled(walk.state, statement.connection);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // The number passed on is the one before the increment, so the first statement spools to
    // `0.arrow`, the next to `1.arrow`, whether or not it makes a tab.
    auto ran = execute_queries(walk.state, **connection, walk.statement_number, statement);
    ++walk.statement_number;
    return ran;
}

// Sessions are closed here only when no finishing step is set; a set step takes over the whole
// ending.
RunResult<> finish(BindingState& state, const PipelineSteps& steps) {
    if (steps.finish_binding) return steps.finish_binding(state);
    close_sessions(*state.pool);
    return {};
}

// The declared sources each connection's queries read, in order of first use, each once.
std::vector<ConnectionSources> sources_by_connection(const BindingState& state) {
    std::vector<ConnectionSources> found;
    const ResolvedConnections& resolved = *state.resolved_connections;
    for (const ResolvedQuery& query : resolved.queries) {
        if (!query.connection) continue;
        auto place = std::ranges::find(found, query.connection, &ConnectionSources::connection);
        // The insert hands back the new element's position, which stays valid below because
        // `found` doesn't grow again until the next query.
        if (place == found.end()) place = found.insert(found.end(), ConnectionSources{query.connection, {}});
        for (const std::string& key : query.depends_on) {
            auto relation = resolved.sources.find(key);
            // Skips a key without a declared source and a source already listed. With queries on A
            // reading x and y, on B reading x, and on A reading y and z, A gets x, y, z and B gets
            // x.
            if (relation == resolved.sources.end() ||
                std::ranges::find(place->sources, relation->second) != place->sources.end())
                continue;
            place->sources.push_back(relation->second);
        }
    }
    return found;
}

// Kept apart from rendering because the walks fail at different moments: the managed one after
// each query, the other only once the unmanaged rules have had their say.
RunResult<> tab_error_check(const Walk& walk) {
    if (!walk.tab_error) return {};
    return run_failure(DiagnosticCode::run_failed, *walk.tab_error);
}

// Each query rendered right before its statements run, so a live value sees what ran before.
RunResult<> run_managed(Walk& walk) {
    BindingState& state = walk.state;
    // Destinations come before the first statement, so one that can't be rendered stops the run
    // while no query has run yet.
    if (auto resolved = resolve_destinations(walk); !resolved) return resolved;
    // Two or more queries on a connection are known to need several sessions before anything
    // renders, so these connections are opened up front and marked as checked.
    for (const auto& [connection, count] : walk.queries_per_connection) {
        if (count < 2) continue;
        if (auto opened = open_sessions(*state.pool, connection, count); !opened) return opened;
        walk.checked.push_back(connection);
    }
    if (auto created = create_folder(spool_folder(state)); !created) return created;
    const std::vector<Query>& queries = walk.set().queries;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& query = queries[i];
        auto connection = query_connection(state, query.name);
        if (!connection) return std::unexpected(std::move(connection.error()));
        auto statements = render_one(walk, i, query, *connection);
        if (!statements) return std::unexpected(std::move(statements.error()));
        // There may be no renderer for the connection, as when the SQL was planned beforehand.
        if (auto found = state.renderers.find(*connection); found != state.renderers.end())
            send_render_warnings(state, *found->second);
        if (auto tab = tab_error_check(walk); !tab) return tab;
        // Catches what the query count couldn't show: a connection with a single query cut into
        // three statements was skipped above and is opened here for three.
        if (statements->size() >= 2 && !walk.is_checked(*connection)) {
            if (auto opened = open_sessions(*state.pool, *connection, statements->size()); !opened)
                return opened;
            walk.checked.push_back(*connection);
        }
        // Also reached for a query without statements, so a connection that can't be resolved
        // fails the run even then.
        if (auto found = pooled(state, *connection); !found) return std::unexpected(std::move(found.error()));
        for (const RenderedStatement& statement : *statements)
            if (auto ran = execute(walk, statement); !ran) return ran;
    }
    return finish(state, walk.steps);
}

// Every query rendered first: nothing runs before the whole Binding is known to render.
RunResult<> run_rendered_first(Walk& walk) {
    BindingState& state = walk.state;
    Statements statements;
    const std::vector<Query>& queries = walk.set().queries;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& query = queries[i];
        auto connection = query_connection(state, query.name);
        if (!connection) return std::unexpected(std::move(connection.error()));
        auto rendered = render_one(walk, i, query, *connection);
        if (!rendered) return std::unexpected(std::move(rendered.error()));
        // Appending in Set order keeps the execution order the same as in the managed walk.
        statements.insert(statements.end(), std::make_move_iterator(rendered->begin()),
                          std::make_move_iterator(rendered->end()));
    }
    if (auto resolved = resolve_destinations(walk); !resolved) return resolved;
    for (const auto& [name, renderer] : state.renderers) send_render_warnings(state, *renderer);

    const bool unmanaged = !state.context.report->managed;
    if (unmanaged) {
        if (auto reading = check_unmanaged_statements(state.context.report->name, statements); !reading)
            return reading;
        std::vector<std::string> connections;
        // The map's keys give each connection once, however many queries use it.
        for (const auto& [name, count] : walk.queries_per_connection) connections.push_back(name);
        if (auto modes = choose_read_only_modes(*state.pool, connections, statements); !modes) return modes;
    }
    if (auto tab = tab_error_check(walk); !tab) return tab;

    const RunRequest& request = *state.context.request;
    // A dry run leaves before open_sessions is called and before the spool folder is created.
    if (request.dry_run) {
        emit_compiled(state.context.sink, build_binding_plan(state));
        return {};
    }
    for (const auto& [name, count] : walk.queries_per_connection) {
        // Everything is rendered by now, so statements are counted instead of queries: two queries
        // with one and three statements ask for four.
        const auto on_it = std::ranges::count(statements, name, &RenderedStatement::connection);
        if (on_it < 2) continue;
        if (auto opened = open_sessions(*state.pool, name, static_cast<std::size_t>(on_it)); !opened)
            return opened;
    }
    // A check ends with the live checks; it creates no spool folder and doesn't reach the
    // finishing step.
    if (request.check) return run_checks(state, statements, sources_by_connection(state));
    if (auto created = create_folder(spool_folder(state)); !created) return created;
    for (const RenderedStatement& statement : statements)
        if (auto ran = execute(walk, statement); !ran) return ran;
    return finish(state, walk.steps);
}

}  // namespace

RunResult<> run_binding(BindingState& state, const PipelineSteps& steps) {
    const BindingContext& context = state.context;
    if (auto checked = check_variables(context); !checked) return checked;
    if (auto resolved = resolve_connections(state); !resolved) return resolved;
    // The pool must exist before either walk, since both dereference it.
    create_pool(state, steps);
    state.planned_sql = planned_query_sql(state);
    state.macros = steps.macros;
    // The output stage renders workbook values, destinations and messages without a connection.
    state.output_renderer = [&state] { return binding_renderer(state, std::nullopt); };
    const Report& report = *context.report;
    if (!report.managed)
        emit_warning(context.sink,
                     fmt::format("`{}` is an unmanaged report ({}): for quick tests only — add a YAML "
                                 "to make it a managed report",
                                 report.name, report.file.generic_string()));
    // Rendering writes each query's SQL into this folder, so it's created before the first query
    // renders.
    if (auto created = create_folder(context.compiled_folder); !created) return created;

    Walk walk{state, steps, {}, {}, std::nullopt, 0};
    // Besides counting, this finds a query without a connection before either walk renders
    // anything.
    for (const Query& query : walk.set().queries) {
        auto connection = query_connection(state, query.name);
        if (!connection) return std::unexpected(std::move(connection.error()));
        ++walk.queries_per_connection[*connection];
    }
    const RunRequest& request = *context.request;
    if (request.dry_run || request.check || !report.managed) return run_rendered_first(walk);
    return run_managed(walk);
}

// The closure owns the steps, so the reference that each run's Walk holds stays valid for as long
// as the pipeline does.
BindingPipeline binding_pipeline(PipelineSteps steps) {
    return [steps = std::move(steps)](BindingState& state) { return run_binding(state, steps); };
}

}  // namespace kiv
