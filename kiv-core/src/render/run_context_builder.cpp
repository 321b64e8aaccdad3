/*
 * Settles the time zone, calendar, run date, instant and locale of a run and gathers them in a
 * RunContext. `build_run_context` resolves the calendar first, because the run date can depend on
 * its zone, and then leaves the filling to `run_context_on`, where callers with a settled calendar
 * and date enter directly. A zone that can't be parsed ends the build with an error, while a
 * locale that isn't found leaves the default in place.
 */
#include "kiv-core/src/render/run_context_builder.h"

#include <chrono>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"

namespace kiv {
namespace {

// Null means the schedule isn't listed; a pointer to an empty optional means it is listed without
// a zone. The first entry of a name wins, and the pointer is good only as long as `origin` is.
const std::optional<std::string>* schedule_zone(const BindingOrigin& origin, const std::string& schedule) {
    for (const ScheduleZone& entry : origin.schedules) {
        if (entry.name == schedule) return &entry.timezone;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> zone_name(const BindingOrigin& origin, const std::optional<std::string>& name,
                                     const std::optional<std::string>& schedule) {
    if (name) return name;
    if (schedule) {
        const auto* zone = schedule_zone(origin, *schedule);
        // An unlisted schedule and one without a zone both fall through to the report's. With no
        // name given, a schedule `daily` without a zone and a report on `Europe/Oslo`, the result
        // is `Europe/Oslo`.
        if (zone != nullptr && *zone) return *zone;
    }
    return origin.report_timezone;
}

BindingOrigin binding_origin(const Report& report, const Set& set) {
    return BindingOrigin{
        .report = report.name, .report_timezone = report.timezone, .set = set.name, .locale = set.locale};
}

base::Result<dates::Calendar> resolve_timezone(const Project& project, const BindingOrigin& origin,
                                               const std::optional<std::string>& name,
                                               const std::optional<std::string>& schedule) {
    dates::Calendar cal;
    cal.week_start =
        project.week_start == WeekStart::sunday ? dates::WeekStart::Sunday : dates::WeekStart::Monday;
    cal.numbering =
        project.week_numbering == WeekNumbering::us ? dates::WeekNumbering::Us : dates::WeekNumbering::Iso;
    const auto candidate = zone_name(origin, name, schedule);
    // The week settings are already in place, so they hold for the default zone too.
    if (!candidate) return cal;
    auto zone = dates::parse_timezone(*candidate);
    if (!zone) return std::unexpected(zone.error());
    cal.tz = std::move(*zone);
    return cal;
}

dates::Instant current_instant() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Rounding down keeps the remainder between 0 and 999,999,999 ns, which fits the unsigned
    // field, even before the epoch: -1.25 s becomes -2 s and 750,000,000 ns, where truncation
    // would leave a negative rest.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return dates::Instant{seconds.count(),
                          static_cast<std::uint32_t>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

dates::Day local_date_in_zone(const dates::Zone& zone, std::optional<dates::Day> run_date,
                              std::optional<dates::Instant> instant) {
    if (run_date) return *run_date;
    // The zone decides the day: 23:30 UTC is already the next day at UTC+2. A given run date is
    // returned above as it stands, with no shift.
    return dates::local_of(instant.value_or(current_instant()), zone).day;
}

base::Result<RunContext> build_run_context(const Project& project, const BindingOrigin& origin,
                                           const RenderRequest& request, dates::Instant now) {
    auto calendar = resolve_timezone(project, origin, request.timezone, request.schedule);
    if (!calendar) return std::unexpected(calendar.error());
    // Reads the zone before the calendar is moved away in the call below.
    const dates::Day date = local_date_in_zone(calendar->tz, request.run_date, request.scheduled_at);
    return run_context_on(std::move(*calendar), date, origin, request, now);
}

RunContext run_context_on(dates::Calendar calendar, dates::Day date, const BindingOrigin& origin,
                          const RenderRequest& request, dates::Instant now) {
    RunContext context;
    context.report = origin.report;
    context.set = origin.set;
    context.target = request.target;
    context.schedule = request.schedule;
    context.date = date;
    context.now = request.scheduled_at.value_or(now);
    context.scheduled_at = request.scheduled_at;
    context.calendar = std::move(calendar);
    if (origin.locale) {
        if (auto found = numbers::find_locale(*origin.locale)) context.locale = *found;
    }
    return context;
}

}  // namespace kiv
