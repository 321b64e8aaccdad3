/*
 * Wraps functions over a calendar or a locale as engine callables and installs them in an
 * environment under their template names. Each wrapper captures its calendar, run date or locale
 * by value, not by reference to the caller's object. `register_date_functions` adds the values of
 * `date_function_values` as globals and then calls `register_date_filters`, so a caller that
 * shares those values among environments still has to call `register_date_filters` for each one.
 */
#include "kiv-core/src/values/registration.h"

#include "kiv-core/src/values/collections.h"
#include "kiv-core/src/values/date_functions.h"
#include "kiv-core/src/values/number_filters.h"
#include "lib/jinja/environment.h"

namespace kiv {

using jinja::Value;

namespace {

using Bound = jinja::Result<Value> (*)(const dates::Calendar&, jinja::Arguments&);

// `f` is a plain function pointer, so a function that needs more than the calendar doesn't fit
// here; `period` needs the run date too and gets a lambda of its own.
jinja::Function bound(const dates::Calendar& cal, Bound f) {
    return [cal, f](jinja::State&, jinja::Arguments& args) { return f(cal, args); };
}

}  // namespace

void register_date_functions(jinja::Environment& env, const dates::Calendar& cal, dates::Day run_date) {
    for (const auto& [name, value] : date_function_values(cal, run_date)) env.add_global(name, value);
    register_date_filters(env, cal);
}

NamedValues date_function_values(const dates::Calendar& cal, dates::Day run_date) {
    NamedValues values;
    const auto add = [&values](std::string name, jinja::Function f) {
        // `name` is read here and moved from only in the next statement; in one single call the
        // order of the two would be unspecified.
        Value value = jinja::make_function(name, std::move(f));
        values.emplace_back(std::move(name), std::move(value));
    };
    add("period", [cal, run_date](jinja::State&, jinja::Arguments& args) {
        return period_function(cal, run_date, args);
    });
    add("date", bound(cal, date_function));
    add("datetime", bound(cal, datetime_function));
    add("date_range", bound(cal, date_range_function));
    add("month_of", bound(cal, month_of_function));
    add("quarter_of", bound(cal, quarter_of_function));
    add("year_of", bound(cal, year_of_function));
    add("week_of", bound(cal, week_of_function));
    return values;
}

void register_date_filters(jinja::Environment& env, const dates::Calendar& cal) {
    env.add_filter("as_date", bound(cal, as_date_function));
    // Runs the same function as the global `datetime`, so a change to `datetime_function` alters
    // both.
    env.add_filter("as_datetime", bound(cal, datetime_function));
}

void register_number_filters(jinja::Environment& env, const numbers::Locale& locale) {
    for (NumberFilter filter : {NumberFilter::number, NumberFilter::percent, NumberFilter::currency,
                                NumberFilter::compact, NumberFilter::signed_number}) {
        // `filter` is captured by value because the loop variable ends with its iteration, while
        // the callable is called later.
        env.add_filter(std::string(number_filter_name(filter)),
                       [filter, locale](jinja::State&, jinja::Arguments& args) {
                           return apply_number_filter(filter, locale, args);
                       });
    }
}

void register_mutable_collections(jinja::Environment& env) {
    // The same two values in every environment: they hold nothing of it.
    static const Value list = jinja::make_function(
        "list", [](jinja::State&, jinja::Arguments& args) { return list_function(args); });
    static const Value dict = jinja::make_function(
        "dict", [](jinja::State&, jinja::Arguments& args) { return dict_function(args); });
    env.add_global("list", list);
    env.add_global("dict", dict);
    env.set_unknown_method(mutable_unknown_method);
}

}  // namespace kiv
