#pragma once

#include <cstdint>

#include "lib/recur/calendar.h"

namespace recur::tests {

// A wall-clock time written out field by field.
inline LocalSeconds at(std::int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                       unsigned s = 0) {
    return local_seconds(DateTime{Date{y, mo, d}, h, mi, s});
}

}  // namespace recur::tests
