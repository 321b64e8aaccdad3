/*
 * Implements the date calls that templates make. Each function checks its argument count and
 * leftover keywords, converts the arguments to days or numbers, lets the `dates` code do the
 * calculation, and wraps the outcome as a date, datetime or period value that carries the
 * calendar. Conversion errors are passed on unchanged, while messages from the `dates` code become
 * invalid-operation errors. Keyword arguments have to be taken before the check for unused ones,
 * an order that matters in `period_function`.
 */
#include "kiv-core/src/values/date_functions.h"

#include <fmt/format.h>

#include "kiv-core/src/values/date_values.h"
#include "kiv-core/src/values/errors.h"

namespace kiv {

namespace {

using jinja::ErrorKind;
using jinja::Value;

// The common last step of the period functions: a range or name that the `dates` code refuses
// reaches the template with that code's own message.
jinja::Result<Value> period_result(base::Result<dates::Period> period, const dates::Calendar& cal) {
    if (!period) return invalid_operation(period.error().message);
    return period_value(*period, cal);
}

// Also fails on any keyword not taken so far, so a function with optional keywords must take them
// before calling this.
jinja::Result<void> exact_arguments(jinja::Arguments& args, std::size_t count, std::string_view name) {
    if (auto ok = args.check_count(count, count, name); !ok) return ok;
    return args.check_keywords_used();
}

// The positional argument at `i` as an unsigned 32-bit number; nothing when not given.
jinja::Result<std::optional<std::uint32_t>> optional_u32(const jinja::Arguments& args, std::size_t i) {
    const auto given = args.optional(i);
    if (!given) return std::nullopt;
    auto n = jinja::to_u32(*given);
    if (!n) return std::unexpected(n.error());
    return *n;
}

// Accepts whatever `parse_date_text` does, so besides a string also an existing date or datetime
// value.
jinja::Result<Value> date_of_text(const dates::Calendar& cal, const Value& text) {
    auto d = parse_date_text(text);
    if (!d) return std::unexpected(d.error());
    return date_value(*d, cal);
}

}  // namespace

// Two forms share this function: one value that is read as a date, or year, month and day as three
// numbers. Which one applies depends on whether month and day are both given.
jinja::Result<Value> date_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = args.check_count(1, 3, "date"); !ok) return std::unexpected(ok.error());
    if (auto ok = args.check_keywords_used(); !ok) return std::unexpected(ok.error());
    // Month and day are converted before the checks of the forms, so a bad one fails as itself.
    auto month = optional_u32(args, 1);
    if (!month) return std::unexpected(month.error());
    auto day = optional_u32(args, 2);
    if (!day) return std::unexpected(day.error());
    if (*month && *day) {
        // A year given as text is refused even if `to_i32` could convert it, and a failed
        // conversion gets the message about the form instead of its own.
        const auto year = jinja::to_i32(args[0]);
        if (!year || args[0].is_string())
            return invalid_operation("date(year, month, day) takes three numbers");
        // Whether the day exists is decided here, so the 30th of February ends as an error of
        // `date_from_ymd`.
        auto result = dates::date_from_ymd(*year, **month, **day);
        if (!result) return invalid_operation(result.error().message);
        return date_value(*result, cal);
    }
    // Reached when just one of the two is present, as in `date(2024, 5)`.
    if (*month || *day) return invalid_operation("date() takes a `YYYY-MM-DD` string or (year, month, day)");
    return date_of_text(cal, args[0]);
}

jinja::Result<Value> as_date_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 1, "as_date"); !ok) return std::unexpected(ok.error());
    return date_of_text(cal, args[0]);
}

jinja::Result<Value> datetime_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 1, "datetime"); !ok) return std::unexpected(ok.error());
    auto shown = parse_datetime_text(args[0], cal.tz);
    if (!shown) return std::unexpected(shown.error());
    // Built directly and not through `datetime_value`, which would put the calendar's zone in
    // place of the one that came with the argument.
    return Value(std::shared_ptr<const jinja::Object>(
        std::make_shared<const DateTimeValue>(shown->t, shown->zone, cal)));
}

jinja::Result<Value> period_function(const dates::Calendar& cal, dates::Day run_date,
                                     jinja::Arguments& args) {
    // Both keywords must be taken before `exact_arguments`, which would otherwise report them as
    // unused.
    const auto as_of = args.take("as_of");
    const auto n = args.take("n");
    if (auto ok = exact_arguments(args, 1, "period"); !ok) return std::unexpected(ok.error());
    auto name = jinja::to_text(args[0]);
    if (!name) return std::unexpected(name.error());
    dates::Day reference = run_date;
    // None and undefined count as not given, so a template can pass on an unset variable and still
    // get the run date.
    if (as_of && !as_of->is_none() && !as_of->is_undefined()) {
        auto d = parse_date_text(*as_of);
        if (!d) return std::unexpected(d.error());
        reference = *d;
    }
    // Stays empty when `n` is missing, so `named_period` can tell that from an explicit 0.
    std::optional<std::int64_t> count;
    if (n && !n->is_none() && !n->is_undefined()) {
        auto v = jinja::to_i64(*n);
        if (!v) return std::unexpected(v.error());
        count = *v;
    }
    return period_result(dates::named_period(*name, reference, count, cal), cal);
}

jinja::Result<Value> date_range_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 2, "date_range"); !ok) return std::unexpected(ok.error());
    auto start = parse_date_text(args[0]);
    if (!start) return std::unexpected(start.error());
    auto end = parse_date_text(args[1]);
    if (!end) return std::unexpected(end.error());
    // Both ends are already valid days here; whether they form a period is left to `date_range`.
    return period_result(dates::date_range(*start, *end), cal);
}

// The number is only converted here, not checked against the months of a year: a 13 goes on to
// `dates::month_of`, which has to judge it.
jinja::Result<Value> month_of_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 2, "month_of"); !ok) return std::unexpected(ok.error());
    auto year = jinja::to_i32(args[0]);
    if (!year) return std::unexpected(year.error());
    auto month = jinja::to_u32(args[1]);
    if (!month) return std::unexpected(month.error());
    return period_result(dates::month_of(*year, *month), cal);
}

jinja::Result<Value> quarter_of_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 2, "quarter_of"); !ok) return std::unexpected(ok.error());
    auto year = jinja::to_i32(args[0]);
    if (!year) return std::unexpected(year.error());
    auto quarter = jinja::to_u32(args[1]);
    if (!quarter) return std::unexpected(quarter.error());
    return period_result(dates::quarter_of(*year, *quarter), cal);
}

jinja::Result<Value> year_of_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 1, "year_of"); !ok) return std::unexpected(ok.error());
    auto year = jinja::to_i32(args[0]);
    if (!year) return std::unexpected(year.error());
    return period_result(dates::year_of(*year), cal);
}

// Unlike the month, quarter and year functions, the calculation itself needs the calendar, because
// where a numbered week starts depends on its settings.
jinja::Result<Value> week_of_function(const dates::Calendar& cal, jinja::Arguments& args) {
    if (auto ok = exact_arguments(args, 2, "week_of"); !ok) return std::unexpected(ok.error());
    auto year = jinja::to_i32(args[0]);
    if (!year) return std::unexpected(year.error());
    auto week = jinja::to_u32(args[1]);
    if (!week) return std::unexpected(week.error());
    return period_result(dates::week_of(*year, *week, cal), cal);
}

}  // namespace kiv
