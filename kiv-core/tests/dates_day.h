#pragma once

#include <cstdint>

#include "kiv-core/src/dates/civil.h"

namespace kiv::testing {

// A day the test knows to exist.
inline dates::Day day(std::int64_t y, unsigned m, unsigned d) { return *dates::make_day(y, m, d); }

}  // namespace kiv::testing
