/*
 * Tells whether a report reads a source by looking for it among the qualified names that the
 * queries of its connection plans depend on. A set without a plan counts as not reading it.
 */
#include "kiv-core/src/selectors/source_use.h"

#include <algorithm>

#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/query_lists.h"
#include "kiv-core/src/render/render_connections.h"

namespace kiv {

bool any_qualified_name_matches(const std::vector<std::string>& names, std::string_view source,
                                const std::optional<std::string_view>& table) {
    if (table) {
        const std::string qualified = std::string(source) + "." + std::string(*table);
        return std::find(names.begin(), names.end(), qualified) != names.end();
    }
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        // The cut is at the first dot: `crm.eu.orders` belongs to source `crm`, while a bare `crm`
        // matches nothing, equal or not.
        const std::size_t dot = name.find('.');
        return dot != std::string::npos && std::string_view(name).substr(0, dot) == source;
    });
}

bool report_uses_source(const Report& report, std::string_view source,
                        const std::optional<std::string_view>& table) {
    return std::ranges::any_of(report.sets, [&](const Set& set) {
        return set.connections && any_qualified_name_matches(
                                      distinct_query_dependencies(set.connections->queries), source, table);
    });
}

}  // namespace kiv
