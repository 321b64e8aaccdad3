#pragma once
// Typed reads of single entries of validated arrays, and the display text of any entry. Each
// reader expects an array of a type it serves and an index below its length.

#include "lib/arrow/array.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arrow {

bool bool_value(const ArrayData& array, int64_t index);
// Int8 to Int64.
int64_t int_value(const DataType& type, const ArrayData& array, int64_t index);
// UInt8 to UInt64.
uint64_t uint_value(const DataType& type, const ArrayData& array, int64_t index);
// Float16, Float32 (widened) and Float64.
double float_value(const DataType& type, const ArrayData& array, int64_t index);
// Decimal32 to Decimal128: the unscaled integer as a float divided by 10 to the scale.
double decimal_as_double(const DataType& type, const ArrayData& array, int64_t index);
// The stored integer of Date32 (days), Date64 (ms), Time32, Time64, Timestamp and Duration.
int64_t temporal_value(const DataType& type, const ArrayData& array, int64_t index);
// The bytes of Binary, Utf8, their Large and View forms, and FixedSizeBinary.
std::string_view bytes_value(const DataType& type, const ArrayData& array, int64_t index);

// Whether display_value has a text for entries of this type.
bool can_display(const DataType& type);
// The entry as text: dates `2024-02-29`, timestamps `2024-02-29T10:00:00.123456` (with a zone
// the UTC instant and `Z`), times `10:00:00.5`, durations `PT1.5S`, decimals exactly, binaries
// in hex, lists `[1, null]`, structs and maps `{a: 1}`; nullopt for a null entry or a type
// without display.
std::optional<std::string> display_value(const DataType& type, const ArrayData& array, int64_t index);

// The half-precision float as a double.
double half_to_double(uint16_t half);

}  // namespace arrow
