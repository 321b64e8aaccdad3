#pragma once
// Template names whose values many environments share: made once and put into each environment
// as they are, rather than made again for every environment. A load builds an environment for
// every Binding, and these names are the same in all of them.

#include <memory>
#include <mutex>
#include <vector>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/values/registration.h"

namespace jinja {
class Environment;
}

namespace kiv {

// Registers each value under its name.
void add_named_values(jinja::Environment& env, const NamedValues& values);

class SharedNames {
  public:
    // The date functions of the calendar and run date, made at the first call with the same two.
    // Safe from any thread.
    std::shared_ptr<const NamedValues> date_functions(const dates::Calendar& calendar, dates::Day run_date);

  private:
    struct Kept {
        dates::Calendar calendar;
        dates::Day run_date;
        std::shared_ptr<const NamedValues> values;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;  // few: one per time zone and run date that a process renders with
};

}  // namespace kiv
