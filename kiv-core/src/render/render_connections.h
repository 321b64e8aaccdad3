#pragma once
// Deciding, before any connection is open, on which connection each query of a Binding runs,
// which profile each destination uses and which declared source tables the queries read. The
// values that choose a connection are rendered in the Limited environment, each query's SQL
// once in a lenient Renderer that records its source() calls; every problem is a finding.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/codes.h"
#include "kiv-core/src/render/run_context.h"
#include "kiv-core/src/render/source_relation.h"
#include "kiv-core/src/render/var_functions.h"

namespace kiv {

class Limited;
struct MacroSetup;
struct Project;
struct Query;
struct Report;
struct Set;
struct RenderRequest;
struct RunContext;

struct ConnectionFinding {
    std::optional<std::uint64_t> line;
    std::filesystem::path file;
    std::string message;
    DiagnosticCode code = DiagnosticCode::parse_failed;

    bool operator==(const ConnectionFinding&) const = default;
};

struct ResolvedQuery {
    std::string name;
    std::vector<std::string> depends_on;  // "source.table" keys, in order of first use
    std::optional<std::string> profile;   // the query's own `profile:` as rendered
    std::optional<std::string> connection;

    bool operator==(const ResolvedQuery&) const = default;
};

// One query's SQL as the planning pass rendered it, and the file's text it rendered.
struct PlannedQuerySql {
    std::shared_ptr<const std::string> source;
    std::shared_ptr<const std::string> sql;
};

// The SQL of every query of a Binding as the planning pass rendered it, in query order, when
// that is also what the Binding's own render gives on connections of `connection_type` in the
// run context the plan was made in: every query rendered strictly, without a live connection,
// and read nothing that the Binding's render may see otherwise (RenderSlots::varies_by_binding).
struct PlannedSql {
    std::string connection_type;
    std::vector<PlannedQuerySql> queries;
};

struct ResolvedConnections {
    std::vector<ResolvedQuery> queries;
    // One per destination of each output, in order; none where its `profile` failed.
    std::vector<std::optional<std::string>> destination_profiles;
    std::vector<ConnectionFinding> errors;
    std::vector<ConnectionFinding> warnings;
    std::optional<std::string> profile;             // the Binding's own, as rendered
    std::map<std::string, SourceRelation> sources;  // by "source.table"; the first resolution kept
    // The run context the queries were rendered in; none when it couldn't be made.
    std::optional<RunContext> context;
    std::shared_ptr<const PlannedSql> planned_sql;  // none: the Binding renders its queries itself
};

// --var values as the environments take them: texts, each read again by var().
VarOverrides request_overrides(const nlohmann::ordered_json& vars);

// Never fails: every problem is a finding in `errors` or `warnings`. `macros` are the project's
// macro files as read before; none: they are read for this Binding.
ResolvedConnections resolve_render_connections(const Project& project, const Report& report, const Set& set,
                                               const nlohmann::ordered_json& variables,
                                               const RenderRequest& request,
                                               std::shared_ptr<const MacroSetup> macros = nullptr);
// The same in a run context already settled, with the --var values as the environments take them.
ResolvedConnections resolve_render_connections(const Project& project, const Report& report, const Set& set,
                                               const nlohmann::ordered_json& variables,
                                               const RunContext& context, const VarOverrides& overrides,
                                               std::shared_ptr<const MacroSetup> macros = nullptr);

struct FindingPlace {
    std::filesystem::path file;
    std::optional<std::uint64_t> line;
};

// The rendered text when it renders non-empty; otherwise an `invalid-profile-value` finding in
// `result.errors` ("{prefix}: " in front when given) and none.
std::optional<std::string> render_choice_value(const Limited& limited, ResolvedConnections& result,
                                               std::string_view label, const std::string& text,
                                               const FindingPlace& place,
                                               const std::optional<std::string>& prefix);

// The first resolved query of the entry's name, as its name and connection, when it has one.
std::optional<std::pair<std::string, std::string>> query_profile_by_name(
    const std::vector<ResolvedQuery>& resolved, const Query& query);

// The (query name, connection) of each later tab that has a connection, in order.
std::vector<std::pair<std::string, std::string>> later_tab_connections(
    const std::vector<Query>& later, const std::vector<ResolvedQuery>& resolved);

// Every string inside the value, depth first in document order; keys are not included.
std::vector<std::string> json_string_leaves(const nlohmann::ordered_json& value);

}  // namespace kiv
