#pragma once
// Date serials: the numbers behind date and time cells, counted in days from the epoch of the
// workbook's date system.

#include <optional>

#include "lib/sheets/cell.h"

namespace sheets {

enum class DateSystem : std::uint8_t {
    from_1900,  // serial 1 is 1900-01-01, and 60 the 1900-02-29 that never was
    from_1904,  // serial 0 is 1904-01-01
};

// The date and time of a serial, to the nearest millisecond; nothing for a negative serial,
// serial 60 of the 1900 system, or a date past 9999-12-31.
std::optional<DateTime> date_from_serial(double serial, DateSystem system);

}  // namespace sheets
