#pragma once
// run_query(sql), columns(relation) and lookup(name): data brought into a template. The first
// two run on the Binding's render session, on the connection that their `profile=` and the
// source() relations in their SQL choose.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv-core/src/render/render_slots.h"
#include "lib/base/result.h"
#include "lib/jinja/object.h"

namespace kiv {

class RenderSession;
struct LookupState;

using ColumnsMemo = Locked<std::map<std::pair<std::string, std::optional<std::string>>, jinja::Value>>;

struct QueryScope {
    std::shared_ptr<const RenderSession> session;  // none: no connection here
    std::shared_ptr<Locked<std::vector<RenderedSource>>> rendered_sources;
    std::shared_ptr<ColumnsMemo> columns_memo;
    std::uint64_t max_rows = 10000;
    bool lenient = false;
};

jinja::Function run_query_function(QueryScope scope);
jinja::Function columns_function(QueryScope scope);
jinja::Function lookup_function(std::shared_ptr<LookupState> lookups);

// The connection that the source() relations found in `text` agree on, none when none is
// found; `label` opens the error when they disagree with each other or with `profile`.
base::Result<std::optional<std::string>> choose_live_connection(const std::string& label,
                                                                const std::string& text,
                                                                const std::optional<std::string>& profile,
                                                                const std::vector<RenderedSource>& sources);

}  // namespace kiv
