/*
 * Converts Arrow cells into template values. A column's type is first reduced to a kind, and the
 * kind then picks the reader and the conversion for each cell. Dates and timestamps pass through
 * whole days or seconds with nanoseconds and are checked against the supported range, giving none
 * outside it. Decimals become floats only where no digit is lost. The batch path works out the
 * kinds once per column, the single-cell path at each call.
 */
#include "kiv-core/src/results/arrow_cells.h"

#include <charconv>
#include <string>
#include <string_view>

#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/values/date_values.h"
#include "lib/arrow/access.h"
#include "lib/arrow/array.h"

namespace kiv {

namespace {

using jinja::Value;

// How a cell is to be read, apart from its exact Arrow type. Absent marks types with no readable
// form, whose cells all become none.
enum class CellKind {
    Boolean,
    Signed,
    Unsigned,
    Float,
    Decimal,
    Date32,
    Date64,
    Instant,
    WallClock,
    Text,
    Absent
};

CellKind cell_kind(const arrow::DataType& type) {
    using arrow::TypeId;
    switch (type.id) {
        case TypeId::Boolean:
            return CellKind::Boolean;
        case TypeId::Float32:
        case TypeId::Float64:
            return CellKind::Float;
        case TypeId::Decimal128:
            return CellKind::Decimal;
        case TypeId::Date32:
            return CellKind::Date32;
        case TypeId::Date64:
            return CellKind::Date64;
        case TypeId::Timestamp:
            // Only the presence of a zone counts here: with one, the stored value is a point in
            // time; without one, or with an empty name, it is a clock reading to be placed in the
            // run's zone.
            return type.timezone && !type.timezone->empty() ? CellKind::Instant : CellKind::WallClock;
        default:
            break;
    }
    // The signed test comes first, so that what the wider integer test still accepts is unsigned.
    if (arrow::is_signed_integer(type.id)) return CellKind::Signed;
    if (arrow::is_integer(type.id)) return CellKind::Unsigned;
    return arrow::can_display(type) ? CellKind::Text : CellKind::Absent;
}

// A decimal text as its significant digits and the power of ten of the first one, so that
// "123.40", "1.234e+02" and "0123.4" compare equal.
struct Significant {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros; empty for zero
    long exponent = 0;
};

// Counts the digits before the point, takes one off for each leading zero, even past the point,
// and adds the written exponent. `123.40` has 3 such digits and gives `1234` with exponent 2;
// `1.234e+02` gives 1 - 1 + 2, also 2. For `0.05` the count falls from 1 to -1, so the exponent is
// -2.
Significant significant(std::string_view text) {
    Significant s;
    if (!text.empty() && text.front() == '-') {
        s.negative = true;
        text.remove_prefix(1);
    }
    long exponent_part = 0;
    if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view power = text.substr(e + 1);
        // from_chars takes a minus sign but no plus, and to_chars writes `e+02`, so the plus has
        // to go first.
        if (!power.empty() && power.front() == '+') power.remove_prefix(1);
        std::from_chars(power.data(), power.data() + power.size(), exponent_part);
        text = text.substr(0, e);
    }
    const auto point = text.find('.');
    long integer_digits = static_cast<long>(point == std::string_view::npos ? text.size() : point);
    for (char c : text) {
        if (c == '.') continue;
        if (s.digits.empty() && c == '0') {
            --integer_digits;
            continue;
        }
        s.digits += c;
    }
    while (!s.digits.empty() && s.digits.back() == '0') s.digits.pop_back();
    s.exponent = integer_digits - 1 + exponent_part;
    // Zero loses its sign and exponent, so that `-0.00`, `0` and `0e+00` compare equal.
    if (s.digits.empty()) s = Significant{};
    return s;
}

bool same_number(const Significant& a, const Significant& b) {
    return a.negative == b.negative && a.digits == b.digits && a.exponent == b.exponent;
}

// The float when its shortest text has the decimal's digits, else the exact text.
Value decimal_value(const arrow::DataType& type, const arrow::ArrayData& array, std::int64_t row) {
    const std::string text = *arrow::display_value(type, array, row);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    char shortest[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same double, at
    // most 17, so 32 characters are enough. `0.10` gives `1e-01` and matches, so it becomes a
    // float; a decimal with 20 significant digits can't match and stays text.
    const auto written =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    if (!same_number(significant(text), significant(std::string_view(shortest, written.ptr - shortest))))
        return Value(text);
    return Value(value);
}

Value day_value(std::int64_t day, const dates::Calendar& calendar) {
    if (!dates::in_range(day)) return Value::none();
    return date_value(day, calendar);
}

// Rounds down where C++ division rounds toward zero, which matters before 1970: -1 second divided
// by 86400 must be day -1, not day 0. It expects a positive divisor here, as the callers pass.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

dates::Instant instant_of(std::int64_t value, arrow::TimeUnit unit) {
    std::int64_t per_second = 1;
    switch (unit) {
        case arrow::TimeUnit::Second:
            return {value, 0};
        case arrow::TimeUnit::Millisecond:
            per_second = 1000;
            break;
        case arrow::TimeUnit::Microsecond:
            per_second = 1000000;
            break;
        case arrow::TimeUnit::Nanosecond:
            per_second = 1000000000;
            break;
    }
    // Rounding down keeps the rest at zero or above, as the unsigned nanoseconds need: -1500
    // milliseconds are -2 seconds and a rest of 500, so 500000000 nanoseconds.
    const std::int64_t seconds = floor_div(value, per_second);
    const std::int64_t rest = value - seconds * per_second;
    return {seconds, static_cast<std::uint32_t>(rest * (1000000000 / per_second))};
}

// The wall-clock reading of the stored value in the run's zone; a reading the zone skips is
// taken as UTC.
std::optional<dates::Instant> wall_clock_instant(dates::Instant stored, const dates::Zone& zone) {
    // Splits the stored seconds as if they were UTC: 90061 is day 1 and second 3661, which reads
    // 01:01:01. That reading is then looked up in the zone.
    const std::int64_t day = floor_div(stored.seconds, 86400);
    // Tested before the day is handed to the zone conversion; the empty result becomes none in
    // timestamp_value.
    if (!dates::in_range(day)) return std::nullopt;
    const std::int64_t second_of_day = stored.seconds - day * 86400;
    const dates::ClockTime time{static_cast<unsigned>(second_of_day / 3600),
                                static_cast<unsigned>(second_of_day / 60 % 60),
                                static_cast<unsigned>(second_of_day % 60), stored.nanos};
    return dates::wall_to_instant(day, time, zone).value_or(stored);
}

Value timestamp_value(std::optional<dates::Instant> t, const dates::Calendar& calendar) {
    // The range is tested again here, because placing a clock reading in a zone can shift it past
    // the edge.
    if (!t || !dates::instant_in_range(*t)) return Value::none();
    return datetime_value(*t, calendar);
}

Value cell_of_kind(CellKind kind, const arrow::DataType& type, const arrow::ArrayData& array,
                   std::int64_t row, const dates::Calendar& calendar) {
    // Comes before any reader, so the cases below can count on a cell that holds a value.
    if (kind == CellKind::Absent || arrow::is_null(type, array, row)) return Value::none();
    switch (kind) {
        case CellKind::Boolean:
            return Value(arrow::bool_value(array, row));
        case CellKind::Signed:
            return Value(arrow::int_value(type, array, row));
        case CellKind::Unsigned:
            return Value(arrow::uint_value(type, array, row));
        case CellKind::Float:
            return Value(arrow::float_value(type, array, row));
        case CellKind::Decimal:
            return decimal_value(type, array, row);
        case CellKind::Date32:
            return day_value(arrow::temporal_value(type, array, row), calendar);
        case CellKind::Date64:
            // Date64 counts milliseconds, 86400000 to the day. Rounding down puts a value just
            // before midnight on the earlier day, also before 1970.
            return day_value(floor_div(arrow::temporal_value(type, array, row), 86400000), calendar);
        case CellKind::Instant:
            return timestamp_value(instant_of(arrow::temporal_value(type, array, row), type.time_unit),
                                   calendar);
        case CellKind::WallClock: {
            const dates::Instant stored = instant_of(arrow::temporal_value(type, array, row), type.time_unit);
            return timestamp_value(wall_clock_instant(stored, calendar.tz), calendar);
        }
        // Text leaves the switch for the display text below. Absent has already returned above and
        // is listed to keep the switch complete.
        case CellKind::Text:
        case CellKind::Absent:
            break;
    }
    auto text = arrow::display_value(type, array, row);
    if (!text) return Value::none();
    return Value(std::move(*text));
}

}  // namespace

Value cell_value(const arrow::DataType& type, const arrow::ArrayData& array, std::int64_t row,
                 const dates::Calendar& calendar) {
    return cell_of_kind(cell_kind(type), type, array, row, calendar);
}

// Adds to `rows` and keeps what is there, so several batches can be gathered in one table. The
// batch must hold one column for each schema field, in the same order, as both are read with the
// same index.
void append_batch_rows(const arrow::RecordBatch& batch, const dates::Calendar& calendar,
                       std::vector<std::vector<Value>>& rows) {
    const auto& fields = batch.schema->fields;
    std::vector<CellKind> kinds;
    kinds.reserve(fields.size());
    // The kind depends on the column's type alone, so it is settled here and not again for every
    // row.
    for (const auto& field : fields) kinds.push_back(cell_kind(field.type));
    rows.reserve(rows.size() + static_cast<std::size_t>(batch.num_rows));
    for (std::int64_t row = 0; row < batch.num_rows; ++row) {
        std::vector<Value> cells;
        cells.reserve(fields.size());
        for (std::size_t column = 0; column < fields.size(); ++column)
            cells.push_back(
                cell_of_kind(kinds[column], fields[column].type, batch.columns[column], row, calendar));
        rows.push_back(std::move(cells));
    }
}

}  // namespace kiv
