#pragma once
// The common tail of every lookup reader: column names checked, declared types matched to the
// data's columns, every cell converted to its column's type.

#include <map>
#include <string>

#include "kiv-core/src/lookups/lookup_table.h"
#include "lib/base/result.h"

namespace kiv {

// The first failure ends the typing; no partial table is returned.
base::Result<LookupTable> type_lookup_table(TextTable table,
                                            const std::map<std::string, LookupColumnType>& declared);

// One cell's text (not null) as a cell of the type, or the conversion's message ("`12,5` isn't
// an integer"). Strings keep their text exactly; other types read it trimmed.
base::Result<LookupCell> convert_lookup_cell(std::string text, LookupColumnType type);

}  // namespace kiv
