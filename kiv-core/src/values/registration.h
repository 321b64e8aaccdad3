#pragma once
// Puts the template values into a template environment: the date functions bound to the run's
// calendar and date, the number filters bound to its locale.

#include <string>
#include <utility>
#include <vector>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/values/locale.h"
#include "lib/jinja/value.h"

namespace jinja {
class Environment;
}

namespace kiv {

// Callable values by name, to be put into any number of environments as they are.
using NamedValues = std::vector<std::pair<std::string, jinja::Value>>;

// period, date, datetime, the filters as_date and as_datetime, date_range, month_of,
// quarter_of, year_of and week_of, in this order.
void register_date_functions(jinja::Environment& env, const dates::Calendar& cal, dates::Day run_date);
// The functions of register_date_functions without its filters, which an environment can only
// register for itself.
NamedValues date_function_values(const dates::Calendar& cal, dates::Day run_date);
// as_date and as_datetime.
void register_date_filters(jinja::Environment& env, const dates::Calendar& cal);
// list() and dict(), and the unknown-method callback that refuses changing methods on fixed
// lists and maps (replacing any callback installed before).
void register_mutable_collections(jinja::Environment& env);
// number, percent, currency, compact and signed, in this order.
void register_number_filters(jinja::Environment& env, const numbers::Locale& locale);

}  // namespace kiv
