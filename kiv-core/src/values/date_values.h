#pragma once
// Dates, date-times and periods as template objects: their attributes, methods and texts.

#include <string>

#include "kiv-core/src/dates/calendar.h"
#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/dates/period.h"
#include "lib/jinja/object.h"

namespace kiv {

class DateValue final : public jinja::Object {
  public:
    DateValue(dates::Day d, dates::Calendar cal) : d_(d), cal_(std::move(cal)) {}

    dates::Day day() const { return d_; }
    const dates::Calendar& calendar() const { return cal_; }

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::plain; }
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<jinja::Value> call_method(jinja::State& state, std::string_view name,
                                            jinja::Arguments& args) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    std::optional<jinja::Value> attribute(std::string_view name) const;

    dates::Day d_;
    dates::Calendar cal_;
};

class DateTimeValue final : public jinja::Object {
  public:
    DateTimeValue(dates::Instant t, dates::Zone zone, dates::Calendar cal)
        : t_(t), zone_(std::move(zone)), cal_(std::move(cal)) {}

    dates::Instant instant() const { return t_; }
    const dates::Zone& zone() const { return zone_; }
    dates::LocalDateTime local() const { return dates::local_of(t_, zone_); }

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::plain; }
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<jinja::Value> call_method(jinja::State& state, std::string_view name,
                                            jinja::Arguments& args) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    std::optional<jinja::Value> attribute(std::string_view name) const;

    dates::Instant t_;
    dates::Zone zone_;
    dates::Calendar cal_;
};

class PeriodValue final : public jinja::Object {
  public:
    PeriodValue(dates::Period period, dates::Calendar cal) : period_(period), cal_(std::move(cal)) {}

    const dates::Period& period() const { return period_; }

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::plain; }
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    dates::Period period_;
    dates::Calendar cal_;
};

jinja::Value date_value(dates::Day d, const dates::Calendar& cal);
// The instant shown in the calendar's zone.
jinja::Value datetime_value(dates::Instant t, const dates::Calendar& cal);
jinja::Value period_value(const dates::Period& period, const dates::Calendar& cal);

// A Date, the local date of a DateTime, or a date text; else "`x` isn't a date; use `YYYY-MM-DD`".
jinja::Result<dates::Day> parse_date_text(const jinja::Value& value);
// A DateTime as it is, a Date at the start of its day, or a date-time text read in the zone.
struct ShownInstant {
    dates::Instant t;
    dates::Zone zone;
};
jinja::Result<ShownInstant> parse_datetime_text(const jinja::Value& value, const dates::Zone& zone);

}  // namespace kiv
