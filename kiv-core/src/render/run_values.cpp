/*
 * Answers what templates ask of `target` and `run` from the data they were built with. A known
 * name gives a value, a removed one an error value that names its replacement, and on `run` an
 * unknown one gives nothing, which leaves it to the engine. Two reads go through shared slots: the
 * schedule is looked up at each access, so one environment can serve several schedules in turn,
 * and reading `now` sets a flag for the calling code.
 */
#include "kiv-core/src/render/run_values.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/preflight/removed_names.h"
#include "kiv-core/src/values/date_values.h"
#include "kiv-core/src/values/errors.h"

namespace kiv {
namespace {

using jinja::Value;

// `get_value` can return only a value or nothing, so the error travels inside a Value.
Value removed(const Removal& removal) {
    return Value::error(invalid_operation(removed_name_message(removal.found, removal.replacement)).error());
}

// Absent text becomes the template value none, so `run.set` still exists as an attribute when
// there is no Set.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value::none(); }

}  // namespace

// --- target -----------------------------------------------------------------------------------

std::optional<Value> TargetValue::get_value(const Value& key) const {
    if (!key.is_string()) return std::nullopt;
    const std::string& name = key.as_string();
    if (name == "name") return Value(name_);
    // Every string key but `name` ends here, so a misspelt attribute gives an error value and not
    // an undefined one.
    return removed(removed_target_attribute(name));
}

jinja::Result<void> TargetValue::render(std::string& out) const {
    // Appends the bare name, where `debug_text` quotes it: `dev` against `Target("dev")`.
    out += name_;
    return {};
}

void TargetValue::debug_text(std::string& out) const { out += fmt::format("Target({:?})", name_); }

// --- run --------------------------------------------------------------------------------------

std::optional<Value> RunValue::get_value(const Value& key) const {
    if (!key.is_string()) return std::nullopt;
    return attribute(key.as_string());
}

std::optional<Value> RunValue::attribute(std::string_view name) const {
    const dates::Calendar& cal = context_.calendar;
    if (name == "report") return Value(context_.report);
    if (name == "target") return Value(context_.target);
    if (name == "set") return optional_text(context_.set);
    if (name == "schedule") return optional_text(schedule());
    if (name == "date") return date_value(context_.date, cal);
    if (name == "now") {
        // Noted even when a scheduled instant stands in for the clock. Reading `date` or
        // `scheduled_at` sets no flag.
        note_now_read();
        return datetime_value(context_.now, cal);
    }
    if (name == "scheduled_at") {
        return context_.scheduled_at ? datetime_value(*context_.scheduled_at, cal) : Value::none();
    }
    if (name == "timezone") return Value(cal.tz.name);
    // Checked after the current names, so a name handled above never reaches the removal list.
    if (auto removal = removed_run_attribute(name)) return removed(*removal);
    return std::nullopt;
}

jinja::Result<Value> RunValue::call_method(jinja::State&, std::string_view name,
                                           jinja::Arguments& args) const {
    if (name != "date_format") return jinja::fail(jinja::ErrorKind::unknown_method);
    args.take_all();
    // Only the first argument is used; a missing one, or one that isn't a string, is an error.
    if (args.size() == 0 || !args[0].is_string()) {
        return invalid_operation("`run.date_format()` takes a strftime format string");
    }
    const std::string& format = args[0].as_string();
    // Only the run date is filled in, with no time of day. For 5 March 2024, `%d.%m.%Y` gives
    // `05.03.2024`.
    auto text = dates::format_with_pattern(dates::PatternFields{context_.date, {}, {}, {}, {}}, format);
    if (!text) return invalid_operation(fmt::format("invalid date format `{}`", format));
    return Value(std::move(*text));
}

std::optional<std::string> RunValue::schedule() const {
    if (!turn_) return context_.schedule;
    // The name is copied out while the slot is locked, so it stays good when the turn changes.
    // With `daily` in the context, a turn named `weekly` gives `weekly`, and clearing the turn
    // gives `daily` again.
    auto turn_name = turn_->with([](const std::optional<ScheduleTurn>& turn) -> std::optional<std::string> {
        if (turn) return turn->name;
        return std::nullopt;
    });
    return turn_name ? turn_name : context_.schedule;
}

void RunValue::note_now_read() const {
    // The flag is only ever raised here; whoever watches it has to clear it between renders.
    if (now_read_) now_read_->set(true);
}

void RunValue::debug_text(std::string& out) const {
    // The text below contains `now`, so printing the whole value counts as reading the clock.
    note_now_read();
    const auto optional = [](const auto& v) {
        return v ? fmt::format("Some({:?})", *v) : std::string("None");
    };
    out += fmt::format(
        "Run(RunContext {{ report: {:?}, set: {}, target: {:?}, schedule: {}, date: {}, now: {}, "
        "scheduled_at: {}, calendar: {}, locale: {} }})",
        context_.report, optional(context_.set), context_.target, optional(schedule()),
        dates::date_text(context_.date), context_.now.seconds,
        context_.scheduled_at ? std::to_string(context_.scheduled_at->seconds) : std::string("None"),
        dates::calendar_debug_text(context_.calendar), context_.locale.tag);
}

}  // namespace kiv
