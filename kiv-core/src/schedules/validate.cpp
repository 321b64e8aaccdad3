/*
 * Checks one timing's keys and collects a text for each check that fails. The helpers append to
 * one shared list and don't stop the checks after them, so a single call can report several
 * problems. The order matters in one place: the `also` check looks at what has been collected so
 * far. Keys that aren't named here pass without a message.
 */
#include "kiv-core/src/schedules/validate.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/fixed_forms.h"
#include "kiv-core/src/schedules/cron_grammar.h"
#include "kiv-core/src/schedules/rrule_grammar.h"
#include "kiv-core/src/schedules/time_of_day.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

bool is_whole_at_least_one(const Json& value) {
    // The unsigned test comes first because `is_number_integer` is true for unsigned values too,
    // and a very large one read as signed would turn negative. A float such as `5.0` is refused
    // although it is whole.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() >= 1;
    if (value.is_number_integer()) return value.get<std::int64_t>() >= 1;
    return false;
}

bool is_date_list(const Json& value) {
    // An empty list passes; one item that isn't a date string fails the whole list.
    if (!value.is_array()) return false;
    for (const Json& item : value) {
        if (!item.is_string() || !dates::read_dashed_date(item.get_ref<const std::string&>())) return false;
    }
    return true;
}

void check_forms(const Json& timing, std::string_view what, std::string_view keys,
                 std::vector<std::string>& out) {
    // Presence alone counts, whatever the value: a timing with `cron` and `rrule` is told that
    // both were found, even if one of them is null.
    std::vector<std::string> present;
    for (const char* key : {"cron", "every", "rrule"}) {
        if (timing.contains(key)) present.push_back(fmt::format("`{}`", key));
    }
    if (present.empty()) out.push_back(fmt::format("{} needs exactly one of {}", what, keys));
    if (present.size() > 1) {
        out.push_back(
            fmt::format("{} needs exactly one of {}, found {}", what, keys, fmt::join(present, " and ")));
    }
}

void check_every(const Json& every, std::vector<std::string>& out) {
    if (!every.is_object()) {
        out.emplace_back("`every` must be a map with one unit, e.g. `{days: 5}`");
        return;
    }
    // The single entry is taken through `begin()` below, so the size has to be settled first; `{}`
    // and `{days: 1, weeks: 2}` both stop here.
    if (every.size() != 1) {
        out.emplace_back("`every` must have exactly one unit: `days`, `weeks` or `months`");
        return;
    }
    const std::string& unit = every.begin().key();
    const Json& count = every.begin().value();
    if (unit != "days" && unit != "weeks" && unit != "months") {
        out.push_back(fmt::format("unknown `every` unit `{}`: use `days`, `weeks` or `months`", unit));
    } else if (!is_whole_at_least_one(count)) {
        out.push_back(fmt::format("`every.{}` must be a positive whole number", unit));
    }
}

}  // namespace

std::vector<std::string> validate_schedule(const Json& timing, std::string_view what, std::string_view keys) {
    std::vector<std::string> out;
    const auto find = [&](const char* key) -> const Json* {
        const auto it = timing.find(key);
        return it == timing.end() ? nullptr : &*it;
    };
    check_forms(timing, what, keys, out);
    if (const Json* cron = find("cron")) {
        if (!cron->is_string()) {
            out.emplace_back("`cron` must be a string");
        } else if (auto problem = validate_cron(cron->get_ref<const std::string&>())) {
            out.push_back(std::move(*problem));
        }
    }
    if (const Json* rrule = find("rrule")) {
        if (!rrule->is_string()) {
            out.emplace_back("`rrule` must be a string");
        } else if (auto problem = validate_rrule(rrule->get_ref<const std::string&>())) {
            out.push_back(std::move(*problem));
        }
    }
    if (const Json* every = find("every")) check_every(*every, out);
    for (const char* key : {"starting", "at"}) {
        if (find(key) && find("cron")) {
            out.push_back(fmt::format(
                "`{}` doesn't apply to a `cron` schedule; the expression sets its days and time", key));
        }
    }
    for (const char* key : {"except", "also"}) {
        const Json* dates = find(key);
        if (dates && !is_date_list(*dates)) {
            out.push_back(fmt::format("`{}` must be a list of dates in YYYY-MM-DD form", key));
        }
    }
    // Asked only while nothing has failed so far, since a refused cron or rule has no time of day
    // to judge. `0 6,18 * * *` with `also` is caught here, because its hour isn't a single number.
    // An unreadable `at` is reported further down; here it counts as absent and adds no second
    // message.
    if (find("also") && out.empty() && !schedule_time_of_day(timing)) {
        out.emplace_back(
            "`also` needs a schedule that fires at one time of day (e.g. `0 6 * * *` or `at: \"06:00\"`), so "
            "the "
            "added dates fire then");
    }
    if (const Json* starting = find("starting")) {
        if (!starting->is_string() || !dates::read_dashed_date(starting->get_ref<const std::string&>())) {
            out.emplace_back("`starting` must be a date in YYYY-MM-DD form");
        }
    }
    if (const Json* at = find("at")) {
        if (!at->is_string() || !dates::read_hour_minute(at->get_ref<const std::string&>())) {
            out.emplace_back("`at` must be a 24-hour time in HH:MM form");
        }
    }
    return out;
}

}  // namespace kiv
