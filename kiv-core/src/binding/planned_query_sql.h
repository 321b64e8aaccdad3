#pragma once
// A Binding's queries as its plan's planning pass rendered them, taken for the Binding's own
// render where that gives the same SQL, so that each query is rendered once rather than twice.

#include <memory>
#include <string>
#include <vector>

namespace kiv {

struct BindingState;

// One text per query of the Binding's Set, in order; empty when the Binding renders its queries
// itself. Taken whole or not at all, so that no render of the Binding depends on another's
// being skipped: the plan kept the SQL (it is decided in the run context the Binding renders
// in), every query runs on a connection of the type that SQL was rendered for, and each query's
// file still holds the text it was rendered from.
std::vector<std::shared_ptr<const std::string>> planned_query_sql(const BindingState& state);

}  // namespace kiv
