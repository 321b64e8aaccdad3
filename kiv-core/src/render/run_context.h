#pragma once
// What one Binding's renders know of their run: names, the run date and instant, the calendar
// and the locale. Filled once per Binding and only read afterwards.

#include <optional>
#include <string>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/values/locale.h"

namespace kiv {

struct RunContext {
    std::string report;
    std::optional<std::string> set;
    std::string target;
    std::optional<std::string> schedule;
    dates::Day date = 0;
    dates::Instant now;
    std::optional<dates::Instant> scheduled_at;
    dates::Calendar calendar;
    numbers::Locale locale = numbers::default_locale();
};

}  // namespace kiv
