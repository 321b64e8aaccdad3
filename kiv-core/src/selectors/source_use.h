#pragma once
// Whether a report reads a declared source, or one table of it, as its connection plans say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct Report;

// With a table: whether some name is "{source}.{table}"; without: whether some name holds a `.`
// and its part before the first `.` is the source.
bool any_qualified_name_matches(const std::vector<std::string>& names, std::string_view source,
                                const std::optional<std::string_view>& table);

// Over the dependencies of the queries of each Binding that has a connection plan.
bool report_uses_source(const Report& report, std::string_view source,
                        const std::optional<std::string_view>& table);

}  // namespace kiv
