#pragma once
// Two readings that several project file readers share.

#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/fields.h"
#include "kiv-core/src/config/yaml_file.h"

namespace kiv {

// A given map; else an empty map, recording `invalid-field` "`{key}` must be a map" for a value
// of another kind.
nlohmann::ordered_json map_field(const Given<nlohmann::ordered_json>& value, Diagnostics& diagnostics,
                                 const OptionalFile& file, std::string_view key);

// Records `moved-plugin-declaration` for `destinations:` or `formats:` at the key's line in the
// document's text.
void report_moved_plugin_key(const YamlDocument& document, std::string_view key, Diagnostics& diagnostics);

}  // namespace kiv
