#pragma once
// `validate --live`: every rendered statement of a Binding checked by its source plugin without
// running it (only temporary tables and views are created, so that later statements see them),
// then every declared source the SQL read probed for the columns it declares.

#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/render/source_relation.h"

namespace kiv {

struct BindingState;
struct RenderedStatement;

// The declared sources that the SQL of one connection read, as `source()` resolved them.
struct ConnectionSources {
    std::optional<std::string> connection;  // none: nothing of it is probed
    std::vector<SourceRelation> sources;    // in order of first use
};

// Every finding of the Binding in one `query-failed` error, statements first, joined by a line
// break and four spaces; a connection that can't be reached ends the check with `run-failed`.
// A source is probed once per process for each project folder, connection and target.
RunResult<> run_checks(BindingState& state, const std::vector<RenderedStatement>& statements,
                       const std::vector<ConnectionSources>& source_uses);

}  // namespace kiv
