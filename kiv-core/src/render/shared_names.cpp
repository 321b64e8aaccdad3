#include "kiv-core/src/render/shared_names.h"

#include "kiv-core/src/values/registration.h"
#include "lib/jinja/environment.h"

namespace kiv {
namespace {

bool same_calendar(const dates::Calendar& a, const dates::Calendar& b) {
    return a.tz.name == b.tz.name && a.tz.tz == b.tz.tz && a.week_start == b.week_start &&
           a.numbering == b.numbering;
}

}  // namespace

void add_named_values(jinja::Environment& env, const NamedValues& values) {
    for (const auto& [name, value] : values) env.add_global(name, value);
}

std::shared_ptr<const NamedValues> SharedNames::date_functions(const dates::Calendar& calendar,
                                                               dates::Day run_date) {
    std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_) {
        if (kept.run_date == run_date && same_calendar(kept.calendar, calendar)) return kept.values;
    }
    auto values = std::make_shared<const NamedValues>(date_function_values(calendar, run_date));
    kept_.push_back(Kept{calendar, run_date, values});
    return values;
}

}  // namespace kiv
