/*
 * Settles, without a live connection, where a Binding's queries run by rendering its profile, its
 * queries' SQL and its destinations' profiles. Both overloads of resolve_render_connections() fill
 * one ResolvedConnections through a Resolution used once. The Binding's profile comes first,
 * because it fixes the SQL form the renderers inline and is the fallback connection; the queries
 * follow in order, then the destinations, then the warnings that compare finished queries. The
 * renderers are shared by the queries, so what one query leaves in their slots has to be taken or
 * reset before the next. A problem becomes a finding and the work goes on, so one pass can report
 * several.
 */
#include "kiv-core/src/render/render_connections.h"

#include <memory>

#include <fmt/format.h>

#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/file_texts.h"
#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/project_renderer_options.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/src/render/templated_value.h"
#include "lib/base/broken_invariant.h"
#include "lib/jinja/value.h"

namespace kiv {
namespace {

// The Set is named only when it has a name, so messages start as "report `sales`, Set `north`" or
// just "report `sales`".
std::string report_label(const Report& report, const Set& set) {
    if (set.name) return fmt::format("report `{}`, Set `{}`", report.name, *set.name);
    return fmt::format("report `{}`", report.name);
}

// One reason for a query to run on a connection: `text` is the wording a conflict message quotes,
// `connection` the value that is compared.
struct Claim {
    std::string text;
    std::string connection;
};

// The plugin type of the connection profile on the run's target; empty when it has none there.
std::string connection_type_of(const Project& project, const std::optional<std::string>& profile) {
    if (!profile) return {};
    auto found = find_profile(project.profiles, ProfileRole::connection, *profile);
    // A profile that isn't found gives an empty type and no finding here.
    if (const auto* entry = std::get_if<ProfileEntryFound>(&found)) return entry->entry->type;
    return {};
}

// Works for a single call of run() or fail(): both append to the result, and run() moves the
// planned SQL out. The project, report, Set and result are held by reference and must outlive the
// object.
class Resolution {
  public:
    Resolution(const Project& project, const Report& report, const Set& set,
               std::shared_ptr<const MacroSetup> macros, ResolvedConnections& result)
        : project_(project),
          report_(report),
          set_(set),
          macros_(std::move(macros)),
          result_(result),
          label_(report_label(report, set)) {}

    void run(const nlohmann::ordered_json& variables, const RunContext& context,
             const VarOverrides& overrides);
    // The context couldn't be made: every query stays undecided.
    void fail(const std::string& why);

  private:
    void resolve_binding_profile();
    std::optional<Renderer> build_renderer(bool lenient);
    const Renderer* lenient_renderer();
    // The renderer that rendered the query, which holds its source() uses; null when it failed.
    const Renderer* render_sql(const Query& query, const std::shared_ptr<const std::string>& text);
    void keep_planned(std::shared_ptr<const std::string> source, std::string sql);
    ResolvedQuery resolve_query(const Query& query);
    std::optional<std::vector<Claim>> claims_of(const Query& query, ResolvedQuery& entry);
    void decide_connection(const Query& query, const std::vector<Claim>& claims, ResolvedQuery& entry);
    bool file_has_error(const std::filesystem::path& file) const;
    void resolve_destinations();
    void warn_setup_queries();
    void error(DiagnosticCode code, std::filesystem::path file, std::optional<std::uint64_t> line,
               std::string message) {
        // Also read back by file_has_error(), so the file given here decides whether a later "no
        // connection" finding for that file is held back.
        result_.errors.push_back(ConnectionFinding{line, std::move(file), std::move(message), code});
    }

    const Project& project_;
    const Report& report_;
    const Set& set_;
    std::shared_ptr<const MacroSetup> macros_;
    ResolvedConnections& result_;
    std::string label_;
    // Made in run() once the context is known; the profile values and the source resolver render
    // through this same environment.
    std::shared_ptr<const Limited> limited_;
    // May be null; claims_of() counts on a source() call succeeding only where there is one.
    std::shared_ptr<const SourceResolver> resolver_;
    // Set for the length of run().
    const RunContext* context_ = nullptr;
    // Points at the caller's argument, like its two neighbours, which is why run() sets them back
    // to null before it returns.
    const nlohmann::ordered_json* variables_ = nullptr;
    const VarOverrides* overrides_ = nullptr;
    // Each query is rendered strictly, as the Binding's own render would render it, as long as
    // that works without a live connection (`strict_`); from the first query that needs leniency
    // (data only a run has, a connection's values, an undefined name) the rest of the Binding's
    // queries render leniently (`lenient_`). A strict render that works calls source() as a
    // lenient one would, so the plan is the same either way.
    std::optional<Renderer> strict_;
    // Built at the first need, and may still be empty after that when the build failed.
    std::optional<Renderer> lenient_;
    bool lenient_built_ = false;  // and the strict renders are over
    // The type whose SQL lookups are inlined as in the strict renders: the Binding's connection's.
    std::string planned_type_;
    // In query order, one entry per query so far while `planned_whole_` holds; emptied once it
    // doesn't.
    std::vector<PlannedQuerySql> planned_;
    bool planned_whole_ = true;  // every query so far rendered strictly, as the Binding will
    // The Binding names a profile that failed to render. That finding already explains the missing
    // connections, so resolve_query() adds none of its own.
    bool binding_profile_failed_ = false;
};

// The order of the steps matters: the Binding's profile and the resolver need `limited_`,
// `planned_type_` needs the rendered profile, and build_renderer() reads both the resolver and
// `planned_type_`.
void Resolution::run(const nlohmann::ordered_json& variables, const RunContext& context,
                     const VarOverrides& overrides) {
    context_ = &context;
    variables_ = &variables;
    overrides_ = &overrides;
    result_.context = context;
    limited_ = std::make_shared<const Limited>(context, variables, overrides);
    resolve_binding_profile();
    resolver_ = make_source_resolver(project_.sources, limited_);
    planned_type_ = connection_type_of(project_, result_.profile);
    strict_ = build_renderer(false);
    // Called for its effects: it reports why no renderer can be built and rules out a plan.
    if (!strict_) lenient_renderer();
    for (const Query& query : set_.queries) result_.queries.push_back(resolve_query(query));
    // A plan is all or nothing: one query that was unreadable, needed leniency or varies by
    // Binding leaves `planned_sql` null. A Set with no queries still gets a plan, an empty one, as
    // long as the strict renderer could be built.
    if (planned_whole_ && planned_.size() == set_.queries.size())
        result_.planned_sql =
            std::make_shared<const PlannedSql>(PlannedSql{planned_type_, std::move(planned_)});
    resolve_destinations();
    // Has to come after the loop over the queries, since it looks up the connections of later
    // queries too.
    warn_setup_queries();
    context_ = nullptr;
    variables_ = nullptr;
    overrides_ = nullptr;
}

// Each query still gets an entry with its name, so `queries` keeps one per query of the Set; the
// context, the destinations' profiles and the plan stay unset.
void Resolution::fail(const std::string& why) {
    error(DiagnosticCode::parse_failed, report_.file, std::nullopt, fmt::format("{}: {}", label_, why));
    for (const Query& query : set_.queries) result_.queries.push_back(ResolvedQuery{.name = query.name});
}

// With no profile set, the result's profile stays none and nothing counts as failed; a query
// without claims then ends with a "no connection" finding instead.
void Resolution::resolve_binding_profile() {
    if (!set_.profile) return;
    FindingPlace place{report_.file, std::nullopt};
    std::string label = "`profile`";
    // A profile that came from elsewhere is reported where it was written, with that place's own
    // label, instead of against the report's file.
    if (set_.profile_origin) {
        place = FindingPlace{set_.profile_origin->file, set_.profile_origin->line};
        label = set_.profile_origin->label;
    }
    result_.profile = render_choice_value(*limited_, result_, label, *set_.profile, place, std::nullopt);
    binding_profile_failed_ = !result_.profile;
}

// A strict renderer that can't be built is given up in silence: the lenient one, built from the
// same macros, then reports why.
std::optional<Renderer> Resolution::build_renderer(bool lenient) {
    // The strict and the lenient renderer get the same context, variables, overrides and resolver,
    // and differ only in the `lenient` flag. `context_` and its neighbours are dereferenced here,
    // so this may only be called during run().
    RendererOptions options = project_renderer_options(project_, macros_);
    options.context = *context_;
    options.variables = *variables_;
    options.overrides = *overrides_;
    options.sources = resolver_;
    // A query's `ref()` of another query or of a lookup renders here as in the run (the project's
    // options carry both), so that the connections it decides are read from the same SQL; without a
    // session a lookup is inlined, as the Binding's connection reads it, but for one that the
    // Binding's session would load: that SQL is never kept, so the lookup stands as its name.
    options.inline_form = inline_form_of(planned_type_);
    options.inline_loadable_lookups = false;
    options.lenient = lenient;
    auto renderer = Renderer::create(options);
    if (renderer) return std::move(*renderer);
    if (lenient)
        error(DiagnosticCode::parse_failed, renderer.error().file, renderer.error().line,
              fmt::format("{}: {}", label_, renderer.error().message));
    return std::nullopt;
}

// Asking for this renderer is a one-way switch: the plan is dropped at once, and render_sql()
// stops using the strict renderer as soon as `lenient_built_` is set.
const Renderer* Resolution::lenient_renderer() {
    planned_whole_ = false;
    planned_.clear();
    // Tests the flag and not `lenient_`, so that a failed build is tried and reported once and not
    // again for each query.
    if (!lenient_built_) {
        lenient_ = build_renderer(true);
        lenient_built_ = true;
    }
    return lenient_ ? &*lenient_ : nullptr;
}

// Tries the strict renderer first and, if that fails, renders the same text again leniently. The
// strict error is dropped, since the query may only have needed data that a run has; only a
// lenient failure becomes a finding.
const Renderer* Resolution::render_sql(const Query& query, const std::shared_ptr<const std::string>& text) {
    // `strict_` keeps its value after the switch to leniency, so the second test is what retires
    // it.
    if (strict_ && !lenient_built_) {
        take_source_uses(*strict_);
        // Cleared before each render, so that the flag read afterwards speaks of this query alone.
        strict_->slots().varies_by_binding->set(false);
        auto rendered = render_template(*strict_, query.sql_file, text, jinja::Value(), false);
        if (rendered) {
            // Such a query can't be part of a plan, but its render still decides its connection,
            // and the strict renderer stays in use for the next query.
            if (strict_->slots().varies_by_binding->take()) planned_whole_ = false;
            keep_planned(text, std::move(*rendered));
            return &*strict_;
        }
    }
    const Renderer* lenient = lenient_renderer();
    if (!lenient) return nullptr;
    // The result is thrown away on purpose. claims_of() takes the uses only after a render that
    // worked, so a query that failed halfway can leave some behind, and they would otherwise count
    // as this query's sources.
    take_source_uses(*lenient);
    auto rendered = render_template(*lenient, query.sql_file, text, jinja::Value(), false);
    if (rendered) return lenient;
    error(DiagnosticCode::parse_failed, rendered.error().file, rendered.error().line,
          fmt::format("{}: query `{}` doesn't parse: {}", label_, query.name, rendered.error().message));
    return nullptr;
}

// Once the plan is broken, nothing more is collected and what was gathered is let go, so a partial
// plan can't reach the result.
void Resolution::keep_planned(std::shared_ptr<const std::string> source, std::string sql) {
    if (!planned_whole_) {
        planned_.clear();
        return;
    }
    planned_.push_back(
        PlannedQuerySql{std::move(source), std::make_shared<const std::string>(std::move(sql))});
}

// The query's own profile is rendered before its SQL, because claims_of() reads it from the entry.
// If it fails, the SQL is rendered all the same, so that its sources and its errors are still
// found.
ResolvedQuery Resolution::resolve_query(const Query& query) {
    ResolvedQuery entry{.name = query.name};
    bool profile_failed = false;
    if (query.profile) {
        entry.profile =
            render_choice_value(*limited_, result_, fmt::format("`profile` of query `{}`", query.name),
                                *query.profile, FindingPlace{report_.file, std::nullopt}, label_);
        profile_failed = !entry.profile;
    }
    auto claims = claims_of(query, entry);
    // The reason is already among the errors, so the entry goes back without a connection and
    // without a second finding.
    if (!claims) return entry;
    decide_connection(query, *claims, entry);
    // A missing connection is reported only when nothing reported before accounts for it, such as
    // a failed profile of the Binding or of the query.
    if (entry.connection || binding_profile_failed_ || profile_failed) return entry;
    // Holds the finding back after a connection conflict, which is filed under the SQL file. The
    // test goes by file, so a query that shares its file with an earlier failing one is silent as
    // well.
    if (!file_has_error(query.sql_file)) {
        error(DiagnosticCode::no_connection, report_.file, std::nullopt,
              fmt::format("{}: query `{}` has no connection: give it `profile:`, use a source with a "
                          "`profile:`, or give the report one (`profile:` on the report or Set, a folder's "
                          "`+profile`, or `default_profile` in kiv_project.yml)",
                          label_, query.name));
    }
    return entry;
}

// None when the SQL can't be read or rendered: such a query gets no connection.
std::optional<std::vector<Claim>> Resolution::claims_of(const Query& query, ResolvedQuery& entry) {
    // Either renderer will do here, as it only gives access to the file texts; render_sql() picks
    // the one that renders.
    const Renderer* any = strict_ ? &*strict_ : lenient_ ? &*lenient_ : nullptr;
    // Both builds failed, and the lenient one has reported why.
    if (!any) {
        planned_whole_ = false;
        return std::nullopt;
    }
    auto text = any->file_texts().read(project_.project_folder / query.sql_file);
    if (!text) {
        // The strict renderer remains usable for the next queries, but a plan would lack this one.
        planned_whole_ = false;
        error(DiagnosticCode::parse_failed, query.sql_file, std::nullopt,
              fmt::format("can't read it: {}", text.error().message));
        return std::nullopt;
    }
    const Renderer* rendered = render_sql(query, *text);
    if (rendered == nullptr) return std::nullopt;
    std::vector<Claim> claims;
    // Goes in first, so that a conflict message starts from the query's own `profile:` and sets a
    // source against it.
    if (entry.profile) {
        claims.push_back(
            Claim{fmt::format("query `{}` sets `profile: {}`", query.name, *entry.profile), *entry.profile});
    }
    // Has to read from the renderer that render_sql() returned, as the other one doesn't hold this
    // query's uses.
    for (const auto& [source, table] : take_source_uses(*rendered)) {
        if (!resolver_) base::broken_invariant("source() succeeded, so sources are declared");
        // The render resolved the same pair already, so a failure here is a broken invariant and
        // not a finding.
        auto relation = resolver_->resolve(source, table);
        if (!relation) base::broken_invariant("resolved during the render");
        std::string key = source + "." + table;
        // A source without a profile makes no claim, yet it is still listed among the sources and
        // in `depends_on`.
        if (relation->profile) {
            claims.push_back(Claim{fmt::format("source `{}` is on connection `{}`", key, *relation->profile),
                                   *relation->profile});
        }
        // Copies the key, which the next statement moves from; swapping the two would store the
        // source under a moved-from name.
        result_.sources.try_emplace(key, *relation);
        entry.depends_on.push_back(std::move(key));
    }
    return claims;
}

// The Binding's profile is only the fallback and never conflicts: in a Binding on `pg`, a query
// whose one source is on `wh` runs on `wh`.
void Resolution::decide_connection(const Query& query, const std::vector<Claim>& claims,
                                   ResolvedQuery& entry) {
    if (claims.empty()) {
        entry.connection = result_.profile;
        return;
    }
    // Comparing each claim with the first is enough to prove them all equal. For `a`, `a`, `b` the
    // third claim is reported against the first; a further `c` would go unmentioned, as the first
    // mismatch ends the search.
    for (const Claim& claim : claims) {
        if (claim.connection == claims.front().connection) continue;
        error(DiagnosticCode::connection_conflict, query.sql_file, std::nullopt,
              fmt::format(
                  "{}: query `{}` can't run on one connection: {}, but {}; one query runs on one connection",
                  label_, query.name, claims.front().text, claim.text));
        return;
    }
    entry.connection = claims.front().connection;
}

// Looks at errors of the whole Binding so far, not at warnings, and compares the paths as they
// were recorded.
bool Resolution::file_has_error(const std::filesystem::path& file) const {
    for (const ConnectionFinding& finding : result_.errors) {
        if (finding.file == file) return true;
    }
    return false;
}

// The list is flat across the outputs: with two destinations on the first output and one on the
// second, index 2 is the second output's. A failed profile still takes its place, or the later
// ones would shift.
void Resolution::resolve_destinations() {
    for (const Output& output : set_.outputs) {
        for (const Destination& destination : output.destinations) {
            result_.destination_profiles.push_back(
                render_choice_value(*limited_, result_, "destination `profile`", destination.profile,
                                    FindingPlace{report_.file, std::nullopt}, label_));
        }
    }
}

// Warns when a setup query's session effects can't reach any later tab. Setup queries without a
// connection are passed over.
void Resolution::warn_setup_queries() {
    for (std::size_t i = 0; i < set_.queries.size(); ++i) {
        const Query& query = set_.queries[i];
        if (query.tab) continue;
        auto found = query_profile_by_name(result_.queries, query);
        if (!found) continue;
        const std::string& connection = found->second;
        // Only the queries after this one matter, since a tab that runs earlier can't use what the
        // setup query leaves behind.
        std::vector<Query> later(set_.queries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 set_.queries.end());
        auto tabs = later_tab_connections(later, result_.queries);
        if (tabs.empty()) continue;
        bool shared = false;
        // One later tab on the same connection is enough to stay quiet: for a setup query on `a`,
        // tabs on `b` and `a` give no warning, while tabs on `b` and `c` give one that names the
        // first, on `b`.
        for (const auto& tab : tabs) shared = shared || tab.second == connection;
        if (shared) continue;
        result_.warnings.push_back(ConnectionFinding{
            std::nullopt, report_.file,
            fmt::format(
                "report `{0}`: setup query `{1}` (`tab: false`) runs on connection `{2}`, but the tabs after "
                "it run elsewhere (`{3}` on `{4}`); its temp tables and `SET`s are only visible on `{2}`",
                report_.name, query.name, connection, tabs.front().first, tabs.front().second),
            DiagnosticCode::setup_on_other_connection});
    }
}

// Numbers, booleans and nulls add nothing: {"a": ["x", 1], "b": {"c": "y"}} gives "x", "y".
void collect_leaves(const nlohmann::ordered_json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_array() || value.is_object()) {
        for (const auto& item : value) collect_leaves(item, out);
    }
}

}  // namespace

VarOverrides request_overrides(const nlohmann::ordered_json& vars) {
    VarOverrides overrides;
    // A value that isn't an object, null included, means no overrides.
    if (!vars.is_object()) return overrides;
    for (const auto& [name, value] : vars.items()) {
        // A string goes in without quotes and any other value as compact JSON, so 5 and "5" both
        // become the text 5, and [1, 2] becomes [1,2].
        overrides.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
    return overrides;
}

std::optional<std::string> render_choice_value(const Limited& limited, ResolvedConnections& result,
                                               std::string_view label, const std::string& text,
                                               const FindingPlace& place,
                                               const std::optional<std::string>& prefix) {
    auto rendered = render_if_templated(limited, label, text);
    // An empty render counts as a failure, so a caller gets either a usable text or none, never an
    // empty profile.
    if (rendered && !rendered->empty()) return std::move(*rendered);
    std::string message =
        rendered ? fmt::format("{} `{}` renders empty", label, text) : rendered.error().message;
    if (prefix) message = fmt::format("{}: {}", *prefix, message);
    result.errors.push_back(
        ConnectionFinding{place.line, place.file, std::move(message), DiagnosticCode::invalid_profile_value});
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> query_profile_by_name(
    const std::vector<ResolvedQuery>& resolved, const Query& query) {
    for (const ResolvedQuery& entry : resolved) {
        if (entry.name != query.name) continue;
        // The first entry of that name settles it: when it has no connection, a later one with the
        // same name isn't tried.
        if (!entry.connection || entry.connection->empty()) return std::nullopt;
        return std::pair{entry.name, *entry.connection};
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> later_tab_connections(
    const std::vector<Query>& later, const std::vector<ResolvedQuery>& resolved) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Query& query : later) {
        if (!query.tab) continue;
        // A tab whose connection couldn't be decided is left out, so it neither causes nor
        // prevents a setup warning.
        if (auto found = query_profile_by_name(resolved, query)) pairs.push_back(std::move(*found));
    }
    return pairs;
}

std::vector<std::string> json_string_leaves(const nlohmann::ordered_json& value) {
    std::vector<std::string> leaves;
    collect_leaves(value, leaves);
    return leaves;
}

ResolvedConnections resolve_render_connections(const Project& project, const Report& report, const Set& set,
                                               const nlohmann::ordered_json& variables,
                                               const RenderRequest& request,
                                               std::shared_ptr<const MacroSetup> macros) {
    ResolvedConnections result;
    Resolution resolution(project, report, set, std::move(macros), result);
    // The current time is read once here when the request sets none, so all queries of the Binding
    // render with the same instant.
    auto context = build_run_context(project, binding_origin(report, set), request,
                                     request.now.value_or(current_instant()));
    // The loader reports a zone that isn't one; nothing can be rendered without it.
    if (!context)
        resolution.fail(context.error().message);
    else
        resolution.run(variables, *context, request_overrides(request.vars));
    return result;
}

ResolvedConnections resolve_render_connections(const Project& project, const Report& report, const Set& set,
                                               const nlohmann::ordered_json& variables,
                                               const RunContext& context, const VarOverrides& overrides,
                                               std::shared_ptr<const MacroSetup> macros) {
    ResolvedConnections result;
    // The temporary writes straight into `result`, and the arguments it points to outlive the
    // call.
    Resolution(project, report, set, std::move(macros), result).run(variables, context, overrides);
    return result;
}

}  // namespace kiv
