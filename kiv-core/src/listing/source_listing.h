#pragma once
// What `kiv ls --resource-type source` lists: the declared sources and their tables as the
// manifest records them, narrowed by `source:` terms, and the rows of its text table.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/listing/text_table.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;

// One `source:<source>` or `source:<source>.<table>` term; a term ending in "." names the
// empty table.
struct SourceFilter {
    std::string source;
    std::optional<std::string> table;

    bool operator==(const SourceFilter&) const = default;
};

// The values split at blanks, commas and semicolons, each piece a term naming a declared
// source (and a table of it); the first piece that isn't one is the error.
base::Result<std::vector<SourceFilter>> source_filters(const Project& project,
                                                       const std::vector<std::string>& values);

// The manifest's `sources`, with only the tables some filter names (every table without
// filters) and without the sources left with no table.
nlohmann::ordered_json listed_sources(const Project& project, const std::vector<SourceFilter>& filters);

// The header row, then one row per listed table: `source.table`, its connection, its relation
// and the reports that read it.
std::vector<TextRow> source_listing_rows(const nlohmann::ordered_json& sources);

}  // namespace kiv
