#pragma once
// Whether a column type declared in a source matches the Arrow type a connection returned.

#include <optional>
#include <string_view>

namespace kiv {

// True when the declared database type fits the Arrow type (given as its display text, such as
// `Int64` or `Timestamp(Microsecond, None)`), false when it doesn't, and nothing when the
// declared name belongs to no known kind of column.
std::optional<bool> column_kind_of_type(std::string_view declared_type, std::string_view arrow_type);

}  // namespace kiv
