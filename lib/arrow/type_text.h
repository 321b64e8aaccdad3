#pragma once
// The display text of a data type, as result-set schemas and column lists show it, and its
// shape: the same structure as JSON, without field names, metadata or time zones.

#include "lib/arrow/type.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace arrow {

std::string arrow_type_text(const DataType& type);
nlohmann::ordered_json arrow_type_shape(const DataType& type);
nlohmann::ordered_json field_shape(const Field& field);
nlohmann::ordered_json union_field_shapes(const DataType& union_type);

// "s", "ms", "µs" or "ns".
const char* time_unit_text(TimeUnit unit);

}  // namespace arrow
