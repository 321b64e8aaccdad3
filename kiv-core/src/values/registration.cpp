#include "kiv-core/src/values/registration.h"

#include "kiv-core/src/mutable/collections.h"
#include "kiv-core/src/values/date_functions.h"
#include "kiv-core/src/values/number_filters.h"
#include "lib/jinja/environment.h"

namespace kiv {

using jinja::Value;

void register_date_functions(jinja::Environment& env, const dates::Calendar& cal, dates::Day run_date) {
    using Bound = jinja::Result<Value> (*)(const dates::Calendar&, jinja::Arguments&);
    const auto bind = [&cal](Bound f) {
        return [cal, f](jinja::State&, jinja::Arguments& args) { return f(cal, args); };
    };
    env.add_function("period", [cal, run_date](jinja::State&, jinja::Arguments& args) {
        return period_function(cal, run_date, args);
    });
    env.add_function("date", bind(date_function));
    env.add_function("datetime", bind(datetime_function));
    env.add_filter("as_date", bind(as_date_function));
    env.add_filter("as_datetime", bind(datetime_function));
    env.add_function("date_range", bind(date_range_function));
    env.add_function("month_of", bind(month_of_function));
    env.add_function("quarter_of", bind(quarter_of_function));
    env.add_function("year_of", bind(year_of_function));
    env.add_function("week_of", bind(week_of_function));
}

void register_number_filters(jinja::Environment& env, const numbers::Locale& locale) {
    for (NumberFilter filter : {NumberFilter::number, NumberFilter::percent, NumberFilter::currency,
                                NumberFilter::compact, NumberFilter::signed_number}) {
        env.add_filter(std::string(number_filter_name(filter)),
                       [filter, locale](jinja::State&, jinja::Arguments& args) {
                           return apply_number_filter(filter, locale, args);
                       });
    }
}

void register_mutable_collections(jinja::Environment& env) {
    env.add_function("list", [](jinja::State&, jinja::Arguments& args) { return list_function(args); });
    env.add_function("dict", [](jinja::State&, jinja::Arguments& args) { return dict_function(args); });
    env.set_unknown_method(mutable_unknown_method);
}

}  // namespace kiv
