#pragma once
// Which number formats show a number as a date or a time.

#include <cstdint>
#include <string_view>

namespace sheets {

// The built-in formats 14 to 22, 27 to 36, 45 to 47 and 50 to 58.
bool is_builtin_date_format(std::uint32_t id);

// A format code shows a date or time when, outside quoted text, escaped characters and
// bracketed parts other than the elapsed-time fields [h], [m] and [s], it has one of the
// letters d, m, y, h or s.
bool is_date_format_code(std::string_view code);

}  // namespace sheets
