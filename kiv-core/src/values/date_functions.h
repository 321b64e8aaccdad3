#pragma once
// The ten date functions and filters of templates, each bound to the calendar of its
// environment (and `period` to the run date as its default reference day).

#include "kiv-core/src/dates/calendar.h"
#include "lib/jinja/arguments.h"
#include "lib/jinja/value.h"

namespace kiv {

jinja::Result<jinja::Value> date_function(const dates::Calendar& cal, jinja::Arguments& args);
// The filter: the piped value only.
jinja::Result<jinja::Value> as_date_function(const dates::Calendar& cal, jinja::Arguments& args);
jinja::Result<jinja::Value> datetime_function(const dates::Calendar& cal, jinja::Arguments& args);
jinja::Result<jinja::Value> period_function(const dates::Calendar& cal, dates::Day run_date,
                                            jinja::Arguments& args);
jinja::Result<jinja::Value> date_range_function(const dates::Calendar& cal, jinja::Arguments& args);
jinja::Result<jinja::Value> month_of_function(const dates::Calendar& cal, jinja::Arguments& args);
jinja::Result<jinja::Value> quarter_of_function(const dates::Calendar& cal, jinja::Arguments& args);
jinja::Result<jinja::Value> year_of_function(const dates::Calendar& cal, jinja::Arguments& args);
jinja::Result<jinja::Value> week_of_function(const dates::Calendar& cal, jinja::Arguments& args);

}  // namespace kiv
