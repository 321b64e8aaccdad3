/*
 * Reads single values out of Arrow arrays and turns them into display text. The typed readers pick
 * a load width from the type's id and take the value straight from the array's buffers, without
 * looking at nulls or bounds. display_value is the entry point for text: it checks for null first,
 * then dispatches on the type. Nested, dictionary, union and run-end encoded types find the child
 * position and call display_value again, so the recursion follows the type tree. Type and array
 * must therefore describe the same layout at each level.
 */
#include "lib/arrow/access.h"

#include "lib/arrow/type_text.h"
#include "lib/civil/date.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace arrow {

namespace {

// The index counts elements of T, not bytes. Copying the bytes out avoids relying on the buffer's
// alignment. The caller must keep the index within the buffer.
template <typename T>
T load(const Buffer& buffer, int64_t index) {
    T value;
    std::memcpy(&value, buffer.data() + index * sizeof(T), sizeof(T));
    return value;
}

// Reads an offset or a list-view size, 64 bits wide for the large types and 32 bits for the
// others, widened to one return type.
int64_t offset_at(const DataType& type, const Buffer& offsets, int64_t index) {
    bool large = type.id == TypeId::LargeBinary || type.id == TypeId::LargeUtf8 ||
                 type.id == TypeId::LargeList || type.id == TypeId::LargeListView;
    return large ? load<int64_t>(offsets, index) : load<int32_t>(offsets, index);
}

}  // namespace

bool bool_value(const ArrayData& array, int64_t index) { return bit_is_set(array.buffers[1].data(), index); }

// The narrower widths are sign-extended by the return. Int64 takes the default branch, so an id of
// another kind would also be read as eight bytes.
int64_t int_value(const DataType& type, const ArrayData& array, int64_t index) {
    const Buffer& values = array.buffers[1];
    switch (type.id) {
        case TypeId::Int8:
            return load<int8_t>(values, index);
        case TypeId::Int16:
            return load<int16_t>(values, index);
        case TypeId::Int32:
            return load<int32_t>(values, index);
        default:
            return load<int64_t>(values, index);
    }
}

uint64_t uint_value(const DataType& type, const ArrayData& array, int64_t index) {
    const Buffer& values = array.buffers[1];
    switch (type.id) {
        case TypeId::UInt8:
            return load<uint8_t>(values, index);
        case TypeId::UInt16:
            return load<uint16_t>(values, index);
        case TypeId::UInt32:
            return load<uint32_t>(values, index);
        default:
            return load<uint64_t>(values, index);
    }
}

// Decodes an IEEE half: 1 sign bit, 5 exponent bits, 10 mantissa bits. For 0x3C00 the exponent is
// 15 and the mantissa 0, giving 1024 * 2^-10 = 1.
double half_to_double(uint16_t half) {
    int exponent = (half >> 10) & 0x1F;
    int mantissa = half & 0x3FF;
    double sign = (half & 0x8000) ? -1.0 : 1.0;
    // Subnormals have no implied leading 1, so 0x0001 is 2^-24. Multiplying by the sign also keeps
    // negative zero.
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa ? std::nan("") : sign * INFINITY;
    return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

double float_value(const DataType& type, const ArrayData& array, int64_t index) {
    const Buffer& values = array.buffers[1];
    switch (type.id) {
        case TypeId::Float16:
            return half_to_double(load<uint16_t>(values, index));
        case TypeId::Float32:
            return load<float>(values, index);
        default:
            return load<double>(values, index);
    }
}

namespace {

// Widens to 128 bits, keeping the sign. Decimal256 doesn't fit and must be handled before calling
// this.
__int128 small_decimal(const DataType& type, const ArrayData& array, int64_t index) {
    const Buffer& values = array.buffers[1];
    switch (type.id) {
        case TypeId::Decimal32:
            return load<int32_t>(values, index);
        case TypeId::Decimal64:
            return load<int64_t>(values, index);
        default:
            return load<__int128>(values, index);
    }
}

// The decimal digits of a little-endian two's complement integer of `words` 64-bit words.
std::string integer_digits(const uint64_t* source, size_t words) {
    std::vector<uint64_t> magnitude(source, source + words);
    // The words are stored lowest first, so the sign is the top bit of the last one.
    bool negative = magnitude.back() >> 63;
    if (negative) {  // two's complement negation
        bool carry = true;
        for (uint64_t& w : magnitude) {
            // Invert and add one; the carry moves on only while a word wraps to zero. For -1, the
            // lowest word becomes 0 + 1 = 1 and the others become 0.
            w = ~w + (carry ? 1 : 0);
            carry = carry && w == 0;
        }
    }
    std::string digits;
    auto is_zero = [&] {
        for (uint64_t w : magnitude)
            if (w) return false;
        return true;
    };
    // The body runs once even for zero, which gives "0" rather than an empty string.
    do {
        unsigned __int128 remainder = 0;
        for (size_t i = magnitude.size(); i-- > 0;) {
            // Long division by ten from the highest word down. The remainder carried in is below
            // 10, so the quotient fits in 64 bits.
            unsigned __int128 current = (remainder << 64) | magnitude[i];
            magnitude[i] = static_cast<uint64_t>(current / 10);
            remainder = current % 10;
        }
        digits += static_cast<char>('0' + static_cast<int>(remainder));
    } while (!is_zero());
    if (negative) digits += '-';
    // Digits came out lowest first with the sign last, so the text is reversed.
    return std::string(digits.rbegin(), digits.rend());
}

std::string decimal_text(const DataType& type, const ArrayData& array, int64_t index) {
    std::string digits;
    if (type.id == TypeId::Decimal256) {
        uint64_t words[4];
        std::memcpy(words, array.buffers[1].data() + index * 32, 32);
        digits = integer_digits(words, 4);
    } else {
        __int128 value = small_decimal(type, array, index);
        // The cast to unsigned makes the shift bring in zeros; the sign bit still ends up at the
        // top of the second word.
        uint64_t words[2] = {static_cast<uint64_t>(value),
                             static_cast<uint64_t>(static_cast<unsigned __int128>(value) >> 64)};
        digits = integer_digits(words, 2);
    }
    bool negative = digits[0] == '-';
    std::string magnitude = negative ? digits.substr(1) : digits;
    // A negative scale multiplies by a power of ten: 12 with scale -2 is 1200.
    if (type.scale < 0) {
        magnitude += std::string(-type.scale, '0');
    } else if (type.scale > 0) {
        size_t scale = type.scale;
        // Pads so that one digit stays before the point: 5 with scale 3 becomes 0005, then 0.005.
        if (magnitude.size() <= scale) magnitude.insert(0, scale - magnitude.size() + 1, '0');
        magnitude.insert(magnitude.end() - static_cast<std::ptrdiff_t>(scale), '.');
    }
    return (negative ? "-" : "") + magnitude;
}

}  // namespace

// For the 32-, 64- and 128-bit decimals that small_decimal reads. The result is approximate once
// the unscaled value needs more than a double's 53 bits.
double decimal_as_double(const DataType& type, const ArrayData& array, int64_t index) {
    return static_cast<double>(small_decimal(type, array, index)) / std::pow(10.0, type.scale);
}

int64_t temporal_value(const DataType& type, const ArrayData& array, int64_t index) {
    // The stored width, not the id, selects the load, which covers both the 32-bit and the 64-bit
    // date and time types.
    if (fixed_byte_width(type) == 4) return load<int32_t>(array.buffers[1], index);
    return load<int64_t>(array.buffers[1], index);
}

// The returned view points into the array's own buffers and is valid only while they are.
std::string_view bytes_value(const DataType& type, const ArrayData& array, int64_t index) {
    if (type.id == TypeId::FixedSizeBinary)
        return {array.buffers[1].as<char>() + index * type.byte_width, static_cast<size_t>(type.byte_width)};
    if (is_view(type.id)) {
        // A view entry takes 16 bytes. Up to 12 bytes of data sit inline after the size; a longer
        // value stores a four-byte prefix there, then a buffer number and an offset.
        const std::byte* view = array.buffers[1].data() + index * 16;
        int32_t size, buffer, offset;
        std::memcpy(&size, view, 4);
        if (size <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<size_t>(size)};
        std::memcpy(&buffer, view + 8, 4);
        std::memcpy(&offset, view + 12, 4);
        // Buffers 0 and 1 hold validity and the view entries, so data buffer 0 is found at
        // position 2.
        return {array.buffers[2 + buffer].as<char>() + offset, static_cast<size_t>(size)};
    }
    // There is one more offset than there are values, so reading index + 1 is valid for the last
    // one. Offsets 0, 3, 3 describe a three-byte value and an empty one.
    int64_t begin = offset_at(type, array.buffers[1], index),
            end = offset_at(type, array.buffers[1], index + 1);
    return {array.buffers[2].as<char>() + begin, static_cast<size_t>(end - begin)};
}

namespace {

constexpr int64_t seconds_per_day = 86400;

std::string date_text(int64_t days) {
    const auto [year, month, day] = civil::civil_from_days(days);
    if (year >= 0 && year <= 9999) return fmt::format("{:04}-{:02}-{:02}", year, month, day);
    // Years outside four digits carry a sign, as in -0001 or +10000; the width of 5 includes it.
    return fmt::format("{:+05}-{:02}-{:02}", year, month, day);
}

int64_t per_second(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Second:
            return 1;
        case TimeUnit::Millisecond:
            return 1000;
        case TimeUnit::Microsecond:
            return 1000000;
        case TimeUnit::Nanosecond:
            return 1000000000;
    }
    return 1;
}

// The width must match per_second: 1000 parts to a second need 3 digits.
int fraction_digits(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Second:
            return 0;
        case TimeUnit::Millisecond:
            return 3;
        case TimeUnit::Microsecond:
            return 6;
        case TimeUnit::Nanosecond:
            return 9;
    }
    return 0;
}

// value = whole * unit + rest with 0 <= rest < unit (unit > 0), computed without a product that
// could overflow: INT64_MIN nanoseconds has no whole second whose product fits.
struct Split {
    int64_t whole;
    int64_t rest;
};
// C++ division rounds toward zero, so a negative rest is moved up by one unit. With -1 and unit
// 1000, 0 and -1 become whole -1 and rest 999.
Split split_floor(int64_t value, int64_t unit) {
    Split split{value / unit, value % unit};
    if (split.rest < 0) {
        split.rest += unit;
        --split.whole;
    }
    return split;
}

// `HH:MM:SS` and, when not zero, the fraction with its trailing zeros removed.
std::string clock_text(int64_t second_of_day, int64_t fraction, TimeUnit unit) {
    std::string text =
        fmt::format("{:02}:{:02}:{:02}", second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    if (fraction == 0) return text;
    // Leading zeros are significant: 5 ms is padded to 005 and stays .005, while 120 ms becomes
    // .12. The fraction isn't zero here, so the trimming loop stops at a digit.
    std::string digits = fmt::format("{:0{}}", fraction, fraction_digits(unit));
    while (digits.back() == '0') digits.pop_back();
    return text + "." + digits;
}

// Flooring twice gives times before 1970 the right day: -1 ms is second -1 with rest 999, then day
// -1 with second 86399, or 1969-12-31T23:59:59.999.
std::string timestamp_text(const DataType& type, int64_t value) {
    const Split seconds = split_floor(value, per_second(type.time_unit));
    const Split days = split_floor(seconds.whole, seconds_per_day);
    std::string text = date_text(days.whole) + "T" + clock_text(days.rest, seconds.rest, type.time_unit);
    // With a timezone set, the stored value is in UTC, so it is shown as such without converting
    // to the named zone.
    return type.timezone ? text + "Z" : text;
}

std::string duration_text(const DataType& type, int64_t value) {
    int64_t scale = per_second(type.time_unit);
    bool negative = value < 0;
    // Negated in 128 bits because INT64_MIN has no positive 64-bit counterpart. In milliseconds,
    // -1500 gives -PT1.5S.
    unsigned __int128 magnitude = negative ? -static_cast<__int128>(value) : value;
    auto seconds = static_cast<uint64_t>(magnitude / scale);
    auto fraction = static_cast<uint64_t>(magnitude % scale);
    std::string text = (negative ? "-PT" : "PT") + std::to_string(seconds);
    if (fraction != 0) {
        std::string digits = fmt::format("{:0{}}", fraction, fraction_digits(type.time_unit));
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + "S";
}

std::string interval_text(const DataType& type, const ArrayData& array, int64_t index) {
    // The three units take 4, 8 and 16 bytes per entry, and their parts are copied out at fixed
    // offsets below.
    const std::byte* at = array.buffers[1].data() + index * fixed_byte_width(type);
    int32_t months = 0, days = 0, millis = 0;
    int64_t nanos = 0;
    switch (type.interval_unit) {
        case IntervalUnit::YearMonth:
            std::memcpy(&months, at, 4);
            return fmt::format("{} months", months);
        case IntervalUnit::DayTime:
            std::memcpy(&days, at, 4);
            std::memcpy(&millis, at + 4, 4);
            return fmt::format("{} days {} ms", days, millis);
        case IntervalUnit::MonthDayNano:
            std::memcpy(&months, at, 4);
            std::memcpy(&days, at + 4, 4);
            std::memcpy(&nanos, at + 8, 8);
            return fmt::format("{} months {} days {} ns", months, days, nanos);
    }
    return "";
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Unsigned bytes keep both table indexes within 0 to 15 for values of 0x80 and above.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string float_text(double value) { return fmt::format("{}", value); }

// Inside a container a null has to be visible, so it is spelled out here, while display_value
// reports it as no value.
std::string nested_value(const DataType& type, const ArrayData& array, int64_t index) {
    auto value = display_value(type, array, index);
    return value ? *value : "null";
}

std::string list_text(const DataType& type, const ArrayData& array, int64_t index) {
    int64_t begin, end;
    if (type.id == TypeId::FixedSizeList) {
        // Fixed-size lists store no offsets: with size 3, entry 2 covers child items 6 to 8.
        begin = index * type.list_size;
        end = begin + type.list_size;
    } else if (type.id == TypeId::ListView || type.id == TypeId::LargeListView) {
        begin = offset_at(type, array.buffers[1], index);
        // List views keep a start and a size in separate buffers, so the next entry's start can't
        // serve as the end.
        end = begin + offset_at(type, array.buffers[2], index);
    } else {
        begin = offset_at(type, array.buffers[1], index);
        end = offset_at(type, array.buffers[1], index + 1);
    }
    const ArrayData& child = array.children[0];
    const DataType& child_type = type.item().type;
    std::string text;
    if (type.id == TypeId::Map) {
        text = "{";
        for (int64_t i = begin; i < end; ++i) {
            if (i > begin) text += ", ";
            // A map's child is a struct of key and value; both columns are read at the same entry
            // position.
            text += nested_value(child_type.fields[0].type, child.children[0], i) + ": " +
                    nested_value(child_type.fields[1].type, child.children[1], i);
        }
        return text + "}";
    }
    text = "[";
    for (int64_t i = begin; i < end; ++i)
        text += (i > begin ? ", " : "") + nested_value(child_type, child, i);
    return text + "]";
}

std::string struct_text(const DataType& type, const ArrayData& array, int64_t index) {
    std::string text = "{";
    // A struct's children run parallel to it, so the same index applies to each field.
    for (size_t i = 0; i < type.fields.size(); ++i)
        text += (i ? ", " : "") + type.fields[i].name + ": " +
                nested_value(type.fields[i].type, array.children[i], index);
    return text + "}";
}

// Binary search for the first run whose end is above the index. Run ends are exclusive and
// increasing: with ends 2, 5, 6, index 2 falls in run 1. At least one run must exist.
template <typename RunEnd>
int64_t physical_index(const ArrayData& run_ends, int64_t index) {
    const RunEnd* ends = run_ends.buffers[1].as<RunEnd>();
    int64_t low = 0, high = run_ends.length - 1;
    while (low < high) {
        int64_t mid = (low + high) / 2;
        if (ends[mid] > index)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

std::optional<std::string> run_end_value(const DataType& type, const ArrayData& array, int64_t index) {
    const ArrayData& ends = array.children[0];
    int64_t physical = type.fields[0].type.id == TypeId::Int16   ? physical_index<int16_t>(ends, index)
                       : type.fields[0].type.id == TypeId::Int32 ? physical_index<int32_t>(ends, index)
                                                                 : physical_index<int64_t>(ends, index);
    // The value comes from the second child, so a null run is reported as no value by the
    // recursive call.
    return display_value(type.fields[1].type, array.children[1], physical);
}

std::optional<std::string> union_value(const DataType& type, const ArrayData& array, int64_t index) {
    // The stored id names a member through type_ids and need not equal the child's position. Dense
    // unions then look up a separate offset, while sparse children share the parent's index.
    int8_t id = array.buffers[0].as<int8_t>()[index];
    for (size_t i = 0; i < type.type_ids.size(); ++i) {
        if (type.type_ids[i] != id) continue;
        int64_t at = type.union_mode == UnionMode::Dense ? array.buffers[1].as<int32_t>()[index] : index;
        return display_value(type.fields[i].type, array.children[i], at);
    }
    return std::nullopt;
}

}  // namespace

bool can_display(const DataType& type) {
    if (type.id == TypeId::Dictionary) return can_display(type.value_type());
    for (const Field& child : type.fields)
        if (!can_display(child.type)) return false;
    return true;
}

// Returns no value for a null and for a type without a text form. The null check comes first, so
// the readers below don't see the contents of a null slot.
std::optional<std::string> display_value(const DataType& type, const ArrayData& array, int64_t index) {
    if (is_null(type, array, index)) return std::nullopt;
    // Signed types must be taken out before the general integer test, which would otherwise read
    // them as unsigned.
    if (is_signed_integer(type.id)) return std::to_string(int_value(type, array, index));
    if (is_integer(type.id)) return std::to_string(uint_value(type, array, index));
    if (is_decimal(type.id)) return decimal_text(type, array, index);
    switch (type.id) {
        case TypeId::Boolean:
            return bool_value(array, index) ? "true" : "false";
        case TypeId::Float16:
        case TypeId::Float32:
        case TypeId::Float64:
            return float_text(float_value(type, array, index));
        case TypeId::Date32:
            return date_text(temporal_value(type, array, index));
        case TypeId::Date64:
            // Date64 counts milliseconds, so it is floored to whole days: -1 falls on 1969-12-31.
            return date_text(split_floor(temporal_value(type, array, index), seconds_per_day * 1000).whole);
        case TypeId::Time32:
        case TypeId::Time64: {
            const Split seconds = split_floor(temporal_value(type, array, index), per_second(type.time_unit));
            // The second split keeps the clock within one day: 86400 seconds shows as 00:00:00.
            return clock_text(split_floor(seconds.whole, seconds_per_day).rest, seconds.rest, type.time_unit);
        }
        case TypeId::Timestamp:
            return timestamp_text(type, temporal_value(type, array, index));
        case TypeId::Duration:
            return duration_text(type, temporal_value(type, array, index));
        case TypeId::Interval:
            return interval_text(type, array, index);
        case TypeId::Utf8:
        case TypeId::LargeUtf8:
        case TypeId::Utf8View:
            return std::string(bytes_value(type, array, index));
        case TypeId::Binary:
        case TypeId::LargeBinary:
        case TypeId::BinaryView:
        case TypeId::FixedSizeBinary:
            return hex(bytes_value(type, array, index));
        case TypeId::List:
        case TypeId::LargeList:
        case TypeId::ListView:
        case TypeId::LargeListView:
        case TypeId::FixedSizeList:
        case TypeId::Map:
            return list_text(type, array, index);
        case TypeId::Struct:
            return struct_text(type, array, index);
        case TypeId::Union:
            return union_value(type, array, index);
        case TypeId::RunEndEncoded:
            return run_end_value(type, array, index);
        case TypeId::Dictionary: {
            const DataType& index_type = type.index_type();
            int64_t at = is_signed_integer(index_type.id)
                             ? int_value(index_type, array, index)
                             : static_cast<int64_t>(uint_value(index_type, array, index));
            // The index selects an entry of the shared dictionary. That entry may itself be null,
            // which the recursive call reports as no value.
            return display_value(type.value_type(), *array.dictionary, at);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace arrow
