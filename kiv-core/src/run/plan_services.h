#pragma once
// What planning needs of the project loader and the template rendering that they don't give
// yet: the declared schedules, the selector, and the render-time choice of connections.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/utc_time.h"
#include "lib/base/result.h"

namespace kiv {

struct Report;
struct Set;

struct ScheduleDecl {
    std::string name;
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<std::string> timezone;
};

// The run-wide part of the render context that chooses connections.
struct ConnectionRenderContext {
    std::string target;
    std::optional<std::string> timezone;
    std::optional<std::string> schedule;
    std::map<std::string, std::string> vars;  // --var
    std::optional<dates::Ymd> run_date;
    std::optional<dates::UtcInstant> scheduled_at;
};

// Each query's connection and each destination's profile (numbered across all outputs); none
// where the render left it undecided.
struct RenderConnections {
    std::vector<std::optional<std::string>> query_connections;
    std::vector<std::optional<std::string>> destination_profiles;
    std::optional<std::string> default_profile;  // the Binding's own connection
};

struct PlanServices {
    std::vector<ScheduleDecl> schedules;  // in declaration order
    // The matching reports in project order, each once; the error is the selector error's text.
    std::function<base::Result<std::vector<const Report*>>(std::string_view selector)> resolve_selector;
    std::function<RenderConnections(const Report& report, const Set& set, const nlohmann::ordered_json& vars,
                                    const ConnectionRenderContext& context)>
        resolve_render_connections;
};

// The distinct connections in query order, undecided ones left out.
std::vector<std::string> distinct_query_profiles(const RenderConnections& connections);

}  // namespace kiv
