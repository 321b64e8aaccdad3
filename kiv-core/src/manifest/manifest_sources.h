#pragma once
// The manifest's `sources`: every declared source with its names rendered in the project's
// Limited environment, its tables, and the reports whose Bindings read each table.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace jinja {
class Environment;
}

namespace kiv {

struct Project;
struct Source;

// `<source>.<table>` to the names of the reports that read it.
using TableReaders = std::map<std::string, std::set<std::string>>;

// From the Bindings whose connections the load resolved.
TableReaders table_readers(const Project& project);

// The `tables` of one source, one entry per declared table in declaration order (the manifest
// keys them by name). An identifier that fails to render stands as written, and the failure is
// appended to `errors`.
std::vector<nlohmann::ordered_json> manifest_table_entries(const jinja::Environment& env,
                                                           const Source& source, const TableReaders& readers,
                                                           std::vector<std::string>& errors);

// Source name to its record; empty when the project declares no source.
nlohmann::ordered_json manifest_sources(const Project& project);

}  // namespace kiv
