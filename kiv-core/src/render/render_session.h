#pragma once
// What the template functions run_query, columns and ref of a lookup need of a Binding's open
// source sessions. The run engine hands one to the Renderer it renders a Binding with; without
// one, templates have no connection.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/result.h"
#include "lib/jinja/value.h"

namespace kiv {

struct LookupTable;

struct SessionResult {
    std::vector<std::string> columns;
    std::vector<std::vector<jinja::Value>> rows;
};

struct LoadedLookup {
    std::string relation;  // the name under which the source reads the loaded rows
    std::optional<std::string> warning;
};

// One (name, type) pair per column of a relation, the type as the Arrow library prints it.
using ColumnTypes = std::vector<std::pair<std::string, std::string>>;

class RenderSession {
  public:
    virtual ~RenderSession() = default;
    // At most `max_rows` rows, on the given connection or the Binding's.
    virtual base::Result<SessionResult> run_query(const std::string& sql, std::uint64_t max_rows,
                                                  const std::optional<std::string>& connection) const = 0;
    virtual base::Result<ColumnTypes> columns(const std::string& probe,
                                              const std::optional<std::string>& connection) const = 0;
    // None when the source can't load tables.
    virtual base::Result<std::optional<LoadedLookup>> load_lookup(const std::string& name,
                                                                  const LookupTable& table) const = 0;
};

}  // namespace kiv
