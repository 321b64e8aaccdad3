/*
 * Turns values into text for printf-style `%` formats and for `{}` formats in the manner of
 * Python's str.format, and quotes strings as Python's repr does. Each of the two parsers reduces a
 * field to a Spec and passes it with the value to shared writers for integers, floats and text,
 * which end in write_padded. Sign and digits travel apart until that last step, so that padding
 * can go between them. Float digits come mostly from printf_float, which tries exact 128-bit
 * arithmetic for fixed notation, then to_chars, then snprintf. Errors are raised through the
 * Interp with the template line.
 */
#include "lib/jinja/format.h"

#include <unicode/uchar.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "lib/jinja/builtins.h"
#include "lib/jinja/unicode.h"

namespace jinja {
namespace {

// A field's layout: Python's format specification, which printf-style flags map onto.
struct Spec {
    // A whole code point, because a `{}` field may name a character outside ASCII as its fill.
    char32_t fill = ' ';
    char align = 0;  // '<', '>', '^', '=', or 0 for the default of the value's kind
    // '-' shows a sign on negative numbers only; '+' and ' ' also mark the others. The text path
    // of `{}` treats a sign other than '-' as an error, so the default has to stay '-'.
    char sign = '-';
    bool alternate = false;
    // Set by the 'z' option of a `{}` field: a negative number that rounds to zero loses its
    // minus.
    bool no_negative_zero = false;
    std::size_t width = 0;
    char grouping = 0;  // ',' or '_'
    // Absent and 0 mean different things: `%.0f` of 2.7 gives "3", while `%f` falls back to six
    // digits. For text it is the greatest length in characters.
    std::optional<std::size_t> precision;
    char type = 0;
};

// Does not return, so callers use it as a guard and carry on as if the condition held.
[[noreturn]] void fail_format(Interp& in, std::string detail, std::uint32_t line) {
    in.raise(ErrorKind::invalid_operation, std::move(detail), line);
}

// Every width and precision taken from a format or from a `*` argument passes here before it sizes
// any padding, so a short format cannot ask for an unlimited amount of output.
std::size_t bounded(Interp& in, Int n, std::uint32_t line) {
    if (n < 0 || n > static_cast<Int>(max_format_field))
        in.raise(ErrorKind::limit_exceeded, "format width or precision too large", line);
    return static_cast<std::size_t>(n);
}

// The digits at `i` as a width or precision, moving `i` past them.
std::size_t read_count(Interp& in, std::string_view s, std::size_t& i, std::uint32_t line) {
    // The count sticks at one above the limit, so a long run of digits cannot overflow, and that
    // extra one is enough for bounded to raise. With no digits at `i` the result is 0 and `i`
    // stays put, which callers use to detect a missing number.
    std::int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = std::min<std::int64_t>(n * 10 + (s[i] - '0'), std::int64_t(max_format_field) + 1);
    return bounded(in, n, line);
}

// An ASCII fill is one byte in UTF-8 and can be appended in bulk; a wider one has to be encoded
// for each repetition.
void append_fill(std::string& out, char32_t fill, std::size_t n) {
    if (fill < 0x80) {
        out.append(n, static_cast<char>(fill));
        return;
    }
    for (std::size_t i = 0; i < n; ++i) append_code_point(out, fill);
}

// `head` (sign and base prefix) and `body` padded to the width; '=' puts the padding between.
void write_padded(std::string& out, std::string_view head, std::string_view body, const Spec& spec,
                  char default_align) {
    if (spec.width == 0) {
        // Nothing to count without a width: the common `%s`, `%d` and `{}` fields.
        out += head;
        out += body;
        return;
    }
    // Width counts code points, not bytes, so "é" takes one column although it is two bytes long.
    // Text longer than the width gets no padding and is not cut.
    std::size_t length = code_point_count(head) + code_point_count(body);
    std::size_t pad = spec.width > length ? spec.width - length : 0;
    // The caller supplies the default for its kind of value: '>' for numbers and '<' for text.
    char align = spec.align ? spec.align : default_align;
    switch (align) {
        case '<':
            out += head;
            out += body;
            append_fill(out, spec.fill, pad);
            break;
        case '^':
            // An odd remainder goes to the right: "abc" centred in width 6 has 3 to spare, 1 in
            // front and 2 behind.
            append_fill(out, spec.fill, pad / 2);
            out += head;
            out += body;
            append_fill(out, spec.fill, pad - pad / 2);
            break;
        // With fill '0' this is zero padding: head "-" and body "5" in width 5 give "-0005", where
        // '>' would give "000-5".
        case '=':
            out += head;
            append_fill(out, spec.fill, pad);
            out += body;
            break;
        default:
            append_fill(out, spec.fill, pad);
            out += head;
            out += body;
    }
}

// The digits themselves are made from the magnitude, so this is the one source of a number's sign.
std::string_view sign_of(bool negative, const Spec& spec) {
    if (negative) return "-";
    if (spec.sign == '+') return "+";
    if (spec.sign == ' ') return " ";
    return "";
}

// Separators every `every` digits of the integer part, counted from its end.
std::string grouped(std::string_view digits, char separator, std::size_t every) {
    std::string out;
    std::size_t n = digits.size();
    out.reserve(n + n / every);
    for (std::size_t i = 0; i < n; ++i) {
        // A separator goes in wherever a multiple of `every` digits is still to come. For
        // "1234567" and 3 that is at i = 1 (6 left) and i = 4 (3 left), giving "1,234,567". The
        // test on i keeps a separator from leading when the length is itself a multiple.
        if (i > 0 && (n - i) % every == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// Grouped integer digits followed by `rest`. Zero padding is grouped too, as Python does: zeros
// are added in front until the field is as wide as asked.
std::string zero_padded_groups(std::string_view digits_text, std::string_view rest, std::size_t head,
                               const Spec& spec, std::size_t every) {
    std::string out = grouped(digits_text, spec.grouping, every);
    // Other fills and alignments are left to write_padded, which pads around the finished groups.
    if (spec.align != '=' || spec.fill != '0') {
        out += rest;
        return out;
    }
    std::string digits(digits_text);
    // Zeros are added one at a time because some of them bring a separator along. `{:08,}` of 1234
    // goes "1,234", "01,234", "001,234", "0,001,234": the last is 9 wide, since 8 would need a
    // leading separator. `head` is the length of the sign and prefix, which share the width.
    while (head + out.size() + rest.size() < spec.width) {
        digits.insert(digits.begin(), '0');
        out = grouped(digits, spec.grouping, every);
    }
    return out + std::string(rest);
}

std::string integer_digits(unsigned __int128 magnitude, unsigned base, bool upper) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Base 2 is the longest case, with 128 digits for a full 128-bit magnitude. Digits are filled
    // in from the end because division yields the lowest one first.
    char buf[130];
    char* end = buf + sizeof buf;
    char* p = end;
    // 128-bit division is slow: the digits of a number that fits 64 bits are made in 64 bits.
    while (magnitude > std::numeric_limits<std::uint64_t>::max()) {
        *--p = symbols[static_cast<unsigned>(magnitude % base)];
        magnitude /= base;
    }
    auto low = static_cast<std::uint64_t>(magnitude);
    // The body runs at least once, so zero comes out as "0" rather than as an empty string.
    do {
        *--p = symbols[low % base];
        low /= base;
    } while (low);
    return std::string(p, end);
}

// An integer field given by its sign and decimal or base digits. `min_digits` is printf's
// precision of integers.
void write_integer_field(std::string& out, bool negative, std::string digits, const Spec& spec,
                         std::string_view prefix, std::size_t min_digits = 0) {
    // Precision zeros belong to the digits and stand after sign and prefix: `%.3d` of -5 gives
    // "-005". They are added before grouping, which therefore counts them too.
    if (digits.size() < min_digits) digits.insert(0, min_digits - digits.size(), '0');
    // The head is built before the grouping step because its length counts toward the zero-padded
    // width.
    std::string head(sign_of(negative, spec));
    head += prefix;
    if (spec.grouping) {
        // Decimal digits are grouped by three, those of the other bases by four: `{:_x}` of
        // 0xabcdef01 gives "abcd_ef01".
        std::size_t every = spec.type == 0 || spec.type == 'd' || spec.type == 'n' ? 3 : 4;
        digits = zero_padded_groups(digits, {}, head.size(), spec, every);
    }
    write_padded(out, head, digits, spec, '>');
}

// `%d`, `%5d` and `{:>6}` of a number that fits 64 bits: its digits made in place and padded.
bool write_plain_int(std::string& out, Int v, const Spec& spec, std::size_t min_digits) {
    // Each number has at least one digit, so a minimum of 0 or 1 changes nothing. Whatever is
    // refused here takes the general path in write_int, and nothing has been written to `out` by
    // then.
    if (spec.grouping || min_digits > 1 || (spec.type != 0 && spec.type != 'd') ||
        v < std::numeric_limits<std::int64_t>::min() || v > std::numeric_limits<std::int64_t>::max())
        return false;
    // The longest 64-bit value, with its minus, takes 20 characters, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto made = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(v));
    const bool negative = v < 0;
    const std::string_view sign = sign_of(negative, spec);
    // `negative` adds 1 for a negative number and so steps over the minus that to_chars wrote. The
    // sign is passed separately, or zero padding would land in front of it.
    const std::string_view body(digits + negative, made.ptr);
    write_padded(out, sign, body, spec, '>');
    return true;
}

// Takes the common decimal case through write_plain_int; the rest goes through a 128-bit magnitude
// and write_integer_field. Types without a case of their own, such as 'd', 'n' and 0, are written
// in base 10.
void write_int(std::string& out, Int v, Spec spec, std::size_t min_digits = 0) {
    if (write_plain_int(out, v, spec, min_digits)) return;
    bool negative = v < 0;
    // Subtracting from zero in unsigned arithmetic is defined for the smallest Int as well, whose
    // positive counterpart the signed type cannot hold.
    auto magnitude = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                              : static_cast<unsigned __int128>(v);
    unsigned base = 10;
    std::string_view prefix;
    switch (spec.type) {
        case 'b':
            base = 2;
            prefix = "0b";
            break;
        case 'o':
            base = 8;
            prefix = "0o";
            break;
        case 'x':
            base = 16;
            prefix = "0x";
            break;
        case 'X':
            base = 16;
            prefix = "0X";
            break;
        default:
            break;
    }
    // The prefix is shown for the '#' flag alone: 255 with `{:#x}` gives "0xff" and with `{:x}`
    // gives "ff".
    if (!spec.alternate) prefix = {};
    write_integer_field(out, negative, integer_digits(magnitude, base, spec.type == 'X'), spec, prefix,
                        min_digits);
}

// snprintf into a buffer of the size it asks for.
template <typename... Args>
std::string c_format(const char* format, Args... args) {
    char small[128];
    // snprintf returns the length the full text needs, without the terminating zero, even when it
    // had to cut. A result below the buffer size therefore means the text is complete.
    int n = std::snprintf(small, sizeof small, format, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    // One extra byte takes the terminator of the second call and is dropped again by the resize.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The digits of |x| for a float type of printf ('e', 'f', 'g' and their capitals).
std::string float_digits(double magnitude, char type, std::size_t precision, bool alternate) {
    // The '#' flag, which keeps the point and trailing zeros, has no counterpart in to_chars, so
    // only that case goes through a printf format built here.
    if (!alternate) return printf_float(magnitude, type, precision);
    char format[8];
    std::snprintf(format, sizeof format, "%%#.*%c", type);
    return c_format(format, static_cast<int>(precision), magnitude);
}

// Python's format of a float without a type but with a precision: like 'g', but a fixed
// number keeps a digit after the point, and the exponent form starts at precision - 1.
std::string general_digits(double magnitude, std::size_t precision, bool alternate) {
    // At least one significant digit is needed, since the scientific form below asks for precision
    // - 1 digits after the point.
    if (precision == 0) precision = 1;
    if (!std::isfinite(magnitude)) return float_digits(magnitude, 'g', precision, alternate);
    // The exponent is read from the rounded text because rounding can raise it: 9.96 at precision
    // 2 becomes "1.0e+01", so its exponent is 1 and not 0.
    std::string sci = printf_float(magnitude, 'e', precision - 1);
    std::size_t e = sci.find('e');
    int exponent = std::atoi(sci.c_str() + e + 1);
    // For 1234.5 at precision 3 the text is "1.23e+03"; 3 is not below 2, so the exponent form
    // stays. For 12.0 the exponent is 1 and the fixed form is used.
    if (exponent < -4 || exponent >= static_cast<int>(precision) - 1) {
        if (alternate) return sci;
        // Trailing zeros go from the mantissa only, so those of the exponent survive: "1.00e+10"
        // becomes "1e+10". The search for a point keeps a mantissa without a fraction as it is.
        std::string mantissa = sci.substr(0, e);
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        return mantissa + sci.substr(e);
    }
    // The digits after the point are what remains of the precision once the integer digits are
    // counted. A negative exponent wraps in the cast and the subtraction wraps back, so 0.5 at
    // precision 1 gets 1 - 1 + 1 = 1 digit.
    std::string fixed = printf_float(magnitude, 'f', precision - 1 - static_cast<std::size_t>(exponent));
    if (fixed.find('.') == std::string::npos) return fixed + ".0";
    if (alternate) return fixed;
    while (fixed.back() == '0') fixed.pop_back();
    // Stripping stops at the point, and one zero is put back so the number still reads as a float:
    // 12.0 at precision 3 goes "12.0", "12.", "12.0".
    if (fixed.back() == '.') fixed += '0';
    return fixed;
}

// Only the leading run of digits is grouped; the point, fraction, exponent and '%' pass through as
// the rest: "1234567.50" becomes "1,234,567.50". The views read `digits` until the new string is
// complete, and only then is it replaced.
void group_float(std::string& digits, std::size_t head, const Spec& spec) {
    std::size_t end = 0;
    while (end < digits.size() && digits[end] >= '0' && digits[end] <= '9') ++end;
    digits = zero_padded_groups(std::string_view(digits).substr(0, end), std::string_view(digits).substr(end),
                                head, spec, 3);
}

void write_float(std::string& out, double v, const Spec& spec, Interp& in, std::uint32_t line) {
    // The sign bit also catches -0.0, which a comparison with zero would miss. A NaN is shown
    // without a minus whatever its sign bit.
    bool negative = std::signbit(v) && !std::isnan(v);
    double magnitude = std::fabs(v);
    std::string digits;
    char type = spec.type;
    std::size_t precision = spec.precision.value_or(6);
    switch (type) {
        case 0:
            if (spec.precision) {
                digits = general_digits(magnitude, precision, spec.alternate);
            } else {
                // The qualified name selects the function declared in jinja itself; the plain name
                // would find this one, which hides it.
                jinja::write_float(digits, magnitude);
            }
            break;
        case 'n':
            digits = float_digits(magnitude, 'g', precision, spec.alternate);
            break;
        case '%':
            // Scaling comes before rounding, so 0.256 with `{:.0%}` gives "26%".
            digits = float_digits(magnitude * 100, 'f', precision, spec.alternate) + "%";
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            digits = float_digits(magnitude, type, precision, spec.alternate);
            break;
        default:
            fail_format(in, std::string("unknown format code '") + type + "' for a float", line);
    }
    // Tests the rounded digits, not the value: -0.001 with `{:z.2f}` has the digits "0.00" and
    // loses its minus. It must come before grouping, which would add separators to the digits and
    // needs the final length of the sign.
    if (negative && spec.no_negative_zero && digits.find_first_not_of("0.%") == std::string::npos)
        negative = false;
    // Infinity and NaN have no integer digits to group, so they go straight to the padding.
    if (spec.grouping && std::isfinite(magnitude)) group_float(digits, sign_of(negative, spec).size(), spec);
    write_padded(out, sign_of(negative, spec), digits, spec, '>');
}

void write_text_field(std::string& out, std::string_view text, const Spec& spec) {
    // substr counts bytes while the precision counts characters, so it goes through byte_offset
    // first; cutting at the bare number could split a multibyte character.
    if (spec.precision) text = text.substr(0, byte_offset(text, *spec.precision));
    write_padded(out, {}, text, spec, '<');
}

// printf pads texts with spaces, on the left unless `-` is given.
Spec printf_text(Spec spec) {
    // Undoes the zero flag, which the caller has turned into fill '0' and align '=': `%05s` of
    // "ab" gives three spaces and "ab".
    spec.fill = ' ';
    spec.align = spec.align == '<' ? '<' : '>';
    return spec;
}

bool is_printable(char32_t c) {
    // The plain space has to be let through first, because ICU puts it in the space separator
    // category that is refused below.
    if (c == ' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void write_repr(Interp& in, std::string& out, const Value& v, bool ascii, std::uint32_t line) {
    in.need(v, line);
    if (v.is_string()) {
        write_python_repr(out, v.as_string(), ascii);
        return;
    }
    in.unwrap(write_debug(out, v), line);
}

// The integer of a `%d` or `{:d}`: integers and booleans as they are, floats cut toward zero
// (printf style only), written in full even beyond 128 bits.
void write_decimal(Interp& in, std::string& out, const Value& v, const Spec& spec, std::size_t min_digits,
                   std::uint32_t line) {
    if (v.is_integer() || v.is_bool()) {
        write_int(out, v.is_bool() ? Int(v.as_bool()) : v.as_integer(), spec, min_digits);
        return;
    }
    double f = v.as_float();
    // The check comes before the digits are made, since infinity and NaN would be printed as
    // words.
    if (!std::isfinite(f)) fail_format(in, "cannot convert float infinity or NaN to integer", line);
    // After the cut the value is whole, so printing it with no decimals rounds nothing. -0.5
    // becomes -0.0, which is not below zero, and is written as "0" without a sign.
    double whole = std::trunc(f);
    std::string digits = printf_float(std::fabs(whole), 'f', 0);
    write_integer_field(out, whole < 0, std::move(digits), spec, {}, min_digits);
}

const char* kind_of(const Value& v) {
    if (v.is_integer()) return "integer";
    if (v.is_float()) return "float";
    if (v.is_bool()) return "bool";
    if (v.is_string()) return "string";
    return "value";
}

// Passes silently when `ok` holds; otherwise the message names the conversion and the kind found,
// as in "%x format: an integer is required, not float".
void require(Interp& in, bool ok, char conv, std::string_view wanted, const Value& v, std::uint32_t line) {
    if (!ok)
        fail_format(
            in,
            std::string("%") + conv + " format: " + std::string(wanted) + " is required, not " + kind_of(v),
            line);
}

}  // namespace

void write_python_repr(std::string& out, std::string_view s, bool ascii) {
    // Double quotes are used only if the text holds a single quote and no double one, so "it's"
    // needs no escape. With both present, single quotes enclose the text and the inner ones are
    // escaped.
    bool single = s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos;
    char quote = single ? '"' : '\'';
    out += quote;
    for (std::size_t i = 0; i < s.size();) {
        // next_code_point moves `i` on, which is why the loop header has no step of its own.
        char32_t c = next_code_point(s, i);
        if (c == static_cast<char32_t>(quote) || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            // This range is escaped whatever `ascii` says, and comes after the tests for tab,
            // newline and return so that those keep their short forms.
            out += c_format("\\x%02x", static_cast<unsigned>(c));
        } else if (c < 0x80 || (!ascii && is_printable(c))) {
            append_code_point(out, c);
        } else if (c < 0x100) {
            out += c_format("\\x%02x", static_cast<unsigned>(c));
        } else if (c < 0x10000) {
            out += c_format("\\u%04x", static_cast<unsigned>(c));
        } else {
            out += c_format("\\U%08x", static_cast<unsigned>(c));
        }
    }
    out += quote;
}

// ---- printf style ----

namespace {

// The positional values of a format read where the caller holds them, as pointers.
struct PointedValues {
    // Neither the array nor the values are owned; both must outlive the formatting call. size and
    // operator[] are all the formatter template asks of its positional argument, so this can stand
    // in for a List.
    const Value* const* values;
    std::size_t count;
    std::size_t size() const { return count; }
    const Value& operator[](std::size_t i) const { return *values[i]; }
};

// Copies text up to each '%', then reads key, flags, width, precision, length letters and
// conversion in that order. at_end guards each position before it is read, so a format that stops
// halfway raises an error instead of reading past its end.
template <typename Values>
void append_percent_format(std::string& out, Interp& in, std::string_view format, const Values& positional,
                           const Map* named, std::uint32_t line) {
    // One counter serves `*` widths, `*` precisions and values, so arguments are used up from left
    // to right: "%*.*f" with 8, 2 and 3.14159 takes width 8, precision 2 and then the number.
    std::size_t next = 0;
    auto take = [&]() -> const Value& {
        if (next >= positional.size()) fail_format(in, "not enough arguments for format string", line);
        return in.need(positional[next++], line);
    };
    auto take_count = [&]() {
        const Value& v = take();
        if (!v.is_integer()) fail_format(in, "* wants int", line);
        return v.as_integer();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out += format.substr(i);
            break;
        }
        out += format.substr(i, percent - i);
        std::size_t j = percent + 1;
        auto at_end = [&] {
            if (j >= format.size()) fail_format(in, "incomplete format", line);
        };
        at_end();
        const Value* value = nullptr;
        if (format[j] == '(') {
            if (!named) fail_format(in, "format requires a mapping", line);
            // Parentheses inside a key are counted, so "%(a(b))s" looks up "a(b)". The scan ends
            // one past the closing parenthesis, hence the 1 taken off the key's length.
            std::size_t depth = 1, start = ++j;
            while (j < format.size() && depth) {
                depth += format[j] == '(';
                depth -= format[j] == ')';
                ++j;
            }
            if (depth) fail_format(in, "incomplete format key", line);
            std::string_view key = format.substr(start, j - 1 - start);
            value = named->find(key);
            if (!value) fail_format(in, "missing format key '" + std::string(key) + "'", line);
            in.need(*value, line);
            at_end();
        }
        Spec spec;
        // The zero flag is only noted here, because a '-' among the flags or a negative `*` width
        // overrides it and may come later.
        bool zero = false;
        for (; j < format.size(); ++j) {
            char c = format[j];
            if (c == '-')
                spec.align = '<';
            else if (c == '+')
                spec.sign = '+';
            else if (c == ' ')
                spec.sign = spec.sign == '+' ? '+' : ' ';
            else if (c == '#')
                spec.alternate = true;
            else if (c == '0')
                zero = true;
            else
                break;
        }
        at_end();
        if (format[j] == '*') {
            Int w = take_count();
            // A negative width from an argument means left alignment in its absolute width, the
            // same as a '-' flag.
            if (w < 0) {
                spec.align = '<';
                w = -w;
            }
            spec.width = bounded(in, w, line);
            ++j;
        } else {
            spec.width = read_count(in, format, j, line);
        }
        at_end();
        if (format[j] == '.') {
            ++j;
            at_end();
            if (format[j] == '*') {
                // A negative precision from an argument counts as 0.
                spec.precision = bounded(in, std::max<Int>(0, take_count()), line);
                ++j;
            } else {
                // A point without digits gives precision 0, since read_count returns 0 when it
                // finds none; `%.f` equals `%.0f`. The `{}` parser raises an error for the same
                // text.
                spec.precision = read_count(in, format, j, line);
            }
        }
        while (j < format.size() && (format[j] == 'h' || format[j] == 'l' || format[j] == 'L')) ++j;
        // The length letters just skipped have no effect on the output, but a format that ends
        // after them is still incomplete.
        at_end();
        char conv = format[j];
        // The outer loop adds one, so reading goes on right after the conversion letter. This has
        // to be set before the `continue` of "%%".
        i = j;
        if (conv == '%') {
            out += '%';
            continue;
        }
        // A value found by key is used as it is; without a key the next positional one is taken,
        // after any `*` arguments have been.
        const Value& v = value ? *value : take();
        if (zero && spec.align != '<') {
            spec.fill = '0';
            spec.align = '=';
        }
        switch (conv) {
            case 's':
            case 'r':
            case 'a': {
                std::string scratch;
                if (conv == 's') {
                    write_text_field(out, in.text(v, scratch, line), printf_text(spec));
                    break;
                }
                write_repr(in, scratch, v, conv == 'a', line);
                write_text_field(out, scratch, printf_text(spec));
                break;
            }
            case 'd':
            case 'i':
            case 'u':
                require(in, v.is_number() || v.is_bool(), conv, "a real number", v, line);
                // For integers the precision is a least number of digits, so `%.3d` of 5 gives
                // "005". The type stays 0, which lets write_plain_int handle the usual case.
                write_decimal(in, out, v, spec, spec.precision.value_or(0), line);
                break;
            case 'o':
            case 'x':
            case 'X':
                require(in, v.is_integer() || v.is_bool(), conv, "an integer", v, line);
                // write_int chooses base and prefix from the type, and write_integer_field the
                // group size, so it must be set first.
                spec.type = conv;
                write_int(out, v.is_bool() ? Int(v.as_bool()) : v.as_integer(), spec,
                          spec.precision.value_or(0));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                if (!v.is_number() && !v.is_bool())
                    fail_format(in, std::string("must be real number, not ") + kind_of(v), line);
                spec.type = conv;
                write_float(out, v.is_bool() ? double(v.as_bool()) : v.as_double(), spec, in, line);
                break;
            case 'c': {
                std::string text;
                if (v.is_string() && code_point_count(v.as_string()) == 1) {
                    text = v.as_string();
                } else if (v.is_integer() && v.as_integer() >= 0 && v.as_integer() <= 0x10FFFF) {
                    append_code_point(text, static_cast<char32_t>(v.as_integer()));
                } else {
                    fail_format(in, "%c requires an int or a single character", line);
                }
                // A precision would cut the single character, as in `%.0c`, so it is dropped
                // before the text is written.
                spec.precision.reset();
                write_text_field(out, text, printf_text(spec));
                break;
            }
            default:
                fail_format(in, std::string("unsupported format character '") + conv + "'", line);
        }
    }
    // Left-over arguments are an error for positional formats only; with a mapping, unused values
    // are accepted.
    if (!named && next < positional.size())
        fail_format(in, "not all arguments converted during string formatting", line);
}

}  // namespace

std::string percent_format(Interp& in, std::string_view format, const List& positional, const Map* named,
                           std::uint32_t line) {
    std::string out;
    append_percent_format(out, in, format, positional, named, line);
    return out;
}

// Appends straight to the caller's string and passes no mapping, so a `%(key)` field raises an
// error here. Text ahead of a failing field has already been appended when the error is raised.
void append_percent_format(std::string& out, Interp& in, std::string_view format,
                           const Value* const* positional, std::size_t count, std::uint32_t line) {
    append_percent_format(out, in, format, PointedValues{positional, count}, nullptr, line);
}

// ---- str.format ----

namespace {

// The parts are optional but their order is fixed: "*^+12,.2f" reads as fill '*', align '^', sign
// '+', width 12, grouping ',', precision 2 and type 'f'. A part out of order ends up as left-over
// text and is refused.
Spec parse_spec(Interp& in, std::string_view s, std::uint32_t line) {
    Spec spec;
    std::size_t i = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^' || c == '='; };
    if (!s.empty()) {
        std::size_t after = 0;
        char32_t first = next_code_point(s, after);
        // The character after the first is tested before the first itself, because an alignment
        // sign may also be the fill: "<<5" means fill '<' and align '<'. Stepping by code point
        // lets a multibyte fill work.
        if (after < s.size() && is_align(s[after])) {
            spec.fill = first;
            spec.align = s[after];
            i = after + 1;
        } else if (is_align(s[0])) {
            spec.align = s[0];
            i = 1;
        }
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) spec.sign = s[i++];
    if (i < s.size() && s[i] == 'z') {
        spec.no_negative_zero = true;
        ++i;
    }
    if (i < s.size() && s[i] == '#') {
        spec.alternate = true;
        ++i;
    }
    if (i < s.size() && s[i] == '0') {
        if (!spec.align) {
            spec.fill = '0';
            spec.align = '=';
        }
        ++i;
    }
    spec.width = read_count(in, s, i, line);
    if (i < s.size() && (s[i] == ',' || s[i] == '_')) spec.grouping = s[i++];
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        spec.precision = read_count(in, s, i, line);
        // An unmoved position is what tells a missing number from an explicit 0.
        if (i == start) fail_format(in, "format specifier missing precision", line);
    }
    if (i < s.size()) spec.type = s[i++];
    // The type is a single character, so anything after it makes the whole specifier invalid.
    if (i < s.size()) fail_format(in, "invalid format specifier '" + std::string(s) + "'", line);
    return spec;
}

void write_formatted(Interp& in, std::string& out, const Value& v, std::string_view spec_text,
                     std::uint32_t line) {
    in.need(v, line);
    if (spec_text.empty()) {
        out += in.text(v, line);
        return;
    }
    Spec spec = parse_spec(in, spec_text, line);
    char type = spec.type;
    // A boolean is a number only when a type other than 's' asks for it: `{:d}` of true gives "1",
    // while `{:>6}` pads its text.
    bool numeric = v.is_number() || (v.is_bool() && type && type != 's');
    if (!numeric) {
        if (type && type != 's')
            fail_format(
                in, std::string("unknown format code '") + type + "' for object of type '" + kind_of(v) + "'",
                line);
        if (spec.sign != '-') fail_format(in, "sign not allowed in string format specifier", line);
        if (spec.align == '=') fail_format(in, "'=' alignment not allowed in string format specifier", line);
        write_text_field(out, in.text(v, line), spec);
        return;
    }
    bool float_type =
        type == 'e' || type == 'E' || type == 'f' || type == 'F' || type == 'g' || type == 'G' || type == '%';
    // Integers and booleans with a float type are converted, so `{:.2f}` of 5 gives "5.00". The
    // float branch comes first because the integer code below rejects a precision.
    if (v.is_float() || float_type) {
        if (v.is_float() && !float_type && type != 0 && type != 'n')
            fail_format(in, std::string("unknown format code '") + type + "' for object of type 'float'",
                        line);
        write_float(out, v.is_bool() ? double(v.as_bool()) : v.as_double(), spec, in, line);
        return;
    }
    // Only integers and booleans get this far: text and floats have returned above.
    Int i = v.is_bool() ? Int(v.as_bool()) : v.as_integer();
    if (spec.precision) fail_format(in, "precision not allowed in integer format specifier", line);
    switch (type) {
        case 0:
        case 'd':
        case 'n':
        case 'b':
        case 'o':
        case 'x':
        case 'X':
            write_int(out, i, spec);
            return;
        case 'c': {
            // The range test must come before the cast, which would otherwise wrap larger or
            // negative numbers into other code points.
            if (i < 0 || i > 0x10FFFF) fail_format(in, "%c arg not in range(0x110000)", line);
            std::string text;
            append_code_point(text, static_cast<char32_t>(i));
            write_text_field(out, text, spec);
            return;
        }
        default:
            fail_format(in, std::string("unknown format code '") + type + "' for object of type 'int'", line);
    }
}

// The value of a field name: an argument by index or name, then `.attr` and `[key]` parts.
Value field_value(Interp& in, std::string_view name, const Arguments& args, std::size_t& auto_index,
                  int& numbering, std::uint32_t line) {
    // For "0.user[name]" the first part is "0" and the rest ".user[name]": argument 0, then its
    // attribute `user`, then the item "name".
    std::size_t end = name.find_first_of(".[");
    std::string_view first = name.substr(0, end);
    Value v;
    bool digits = !first.empty() && first.find_first_not_of("0123456789") == std::string_view::npos;
    if (first.empty() || digits) {
        int mode = first.empty() ? 1 : 2;
        // `numbering` and `auto_index` belong to the caller and carry over from field to field.
        // The first numbered or empty name fixes the mode; named fields leave it alone, so "{}
        // {x}" is accepted and "{} {0}" is not.
        if (numbering && numbering != mode)
            fail_format(in, "cannot switch between automatic and manual field numbering", line);
        numbering = mode;
        // At most nine digits go to stoul, so it cannot throw for a number out of range.
        std::size_t index = first.empty() ? auto_index++ : std::stoul(std::string(first.substr(0, 9)));
        if (index >= args.size()) fail_format(in, "format index out of range", line);
        v = args[index];
    } else {
        const auto& keywords = args.keywords();
        auto it =
            std::find_if(keywords.begin(), keywords.end(), [&](const auto& kw) { return kw.first == first; });
        if (it == keywords.end())
            fail_format(in, "no format argument named '" + std::string(first) + "'", line);
        v = it->second;
    }
    std::string_view rest = end == std::string_view::npos ? std::string_view() : name.substr(end);
    while (!rest.empty()) {
        if (rest[0] == '.') {
            std::size_t stop = rest.find_first_of(".[", 1);
            // Without a further part `stop` is npos, and substr clamps the huge length to what is
            // left of the name.
            v = in.get_attr(v, rest.substr(1, stop - 1), line);
            rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
            continue;
        }
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos) fail_format(in, "missing ']' in format string", line);
        std::string_view key = rest.substr(1, close - 1);
        // A key of digits alone becomes an integer, anything else a string: "[0]" looks up 0,
        // "[-1]" the text "-1". Eighteen digits fit 64 bits, so stoll cannot go out of range.
        bool index = !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos;
        v = in.get_item(v, index ? Value(std::stoll(std::string(key.substr(0, 18)))) : Value(key), line);
        rest = rest.substr(close + 1);
    }
    return v;
}

}  // namespace

namespace {

// printf's `%.{precision}f` of a finite number: |v| * 10^precision rounded half to even, exact
// as printf rounds, when its binary value m * 2^e scaled so fits 128 bits (else nothing).
std::optional<unsigned __int128> rounded_scaled_wide(double v, std::size_t precision) {
    // 10^19 is the largest power of ten below 2^64, and `scale` has to hold it.
    if (precision > 19 || !std::isfinite(v)) return std::nullopt;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    // A double is mantissa * 2^exponent. Subnormals and zero have a biased exponent of 0, no
    // implicit leading bit and the fixed exponent -1074; the others subtract 1075, the bias of
    // 1023 plus the 52 fraction bits. The sign bit is masked away, so the result is that of |v|.
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    using Wide = unsigned __int128;
    std::uint64_t scale = 1;
    for (std::size_t i = 0; i < precision; ++i) scale *= 10;
    // m < 2^53 and 10^19 < 2^64, so the product fits; a left shift keeps it within 2^127.
    Wide scaled = Wide(mantissa) * scale;
    if (exponent >= 0) {
        // The product is below 2^117, so a shift of up to 10 bits stays below 2^127.
        if (exponent > 10) return std::nullopt;
        return scaled << exponent;
    }
    // Below 2^-128 the scaled value is under a half: it rounds to zero.
    if (exponent <= -128) return 0;
    const int shift = -exponent;
    // The shift is 1 to 127 here. The bits shifted out are the exact remainder, so comparing them
    // with one half decides the rounding. 0.125 at precision 2 scales to 12.5, a tie, and stays at
    // the even 12; 0.375 scales to 37.5 and goes up to 38.
    Wide whole = scaled >> shift;
    const Wide rest = scaled & ((Wide(1) << shift) - 1);
    const Wide half = Wide(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    return whole;
}

// Returns false with `out` untouched when the exact method does not apply, so printf_float can
// fall back on another.
bool write_fixed_exactly(std::string& out, double v, std::size_t precision) {
    auto rounded = rounded_scaled_wide(v, precision);
    if (!rounded) return false;
    unsigned __int128 whole = *rounded;
    // Room for the 39 digits of the largest 128-bit number; the zeros added below reach at most
    // 20.
    char digits[48];
    char* end = digits + sizeof digits;
    char* p = end;
    // 128-bit division is slow; most numbers are done in 64 bits after the first 19 digits.
    while (whole > std::numeric_limits<std::uint64_t>::max()) {
        *--p = static_cast<char>('0' + static_cast<int>(whole % 10));
        whole /= 10;
    }
    auto low = static_cast<std::uint64_t>(whole);
    do {
        *--p = static_cast<char>('0' + low % 10);
        low /= 10;
    } while (low != 0);
    while (static_cast<std::size_t>(end - p) <= precision) *--p = '0';
    // The sign comes from the value and not from the rounded digits, so -0.001 at precision 2
    // gives "-0.00", as printf does.
    if (std::signbit(v)) out += '-';
    // The zeros added in front leave at least one digit before the point: 0.05 at precision 2 has
    // the digits "5", padded to "005", and is split into "0" and ".05".
    out.append(p, static_cast<std::size_t>(end - p) - precision);
    if (precision > 0) {
        out += '.';
        out.append(end - precision, precision);
    }
    return true;
}

}  // namespace

// The result carries no sign, so callers must take it from `v`. Nothing is returned when the
// scaled number exceeds 64 bits, the precision is above 19 or `v` is not finite.
std::optional<std::uint64_t> rounded_scaled(double v, std::size_t precision) {
    auto wide = rounded_scaled_wide(v, precision);
    if (!wide || *wide > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(*wide);
}

std::string printf_float(double v, char type, std::size_t precision) {
    // to_chars writes what printf does in the C locale, without reading a format; it serves
    // finite numbers of the lower-case types, which fit the buffer unless the precision is large.
    const char lower = static_cast<char>(type | 0x20);
    std::string out;
    if (lower == 'f' && std::isfinite(v) && write_fixed_exactly(out, v, precision)) return out;
    if (std::isfinite(v) && (lower == 'e' || lower == 'f' || lower == 'g')) {
        const std::chars_format form = lower == 'e'   ? std::chars_format::scientific
                                       : lower == 'g' ? std::chars_format::general
                                                      : std::chars_format::fixed;
        char buffer[128];
        auto written = std::to_chars(buffer, buffer + sizeof buffer, v, form, static_cast<int>(precision));
        // A failure means the text did not fit the buffer, as with `%.0f` of 1e300 and its 301
        // digits; the snprintf path below then sizes its own. Infinity and NaN take that path too,
        // and get the case of `type` there.
        if (written.ec == std::errc()) {
            out.assign(buffer, written.ptr);
            // to_chars writes lower case only, and for a finite number the exponent's 'e' is the
            // sole letter to raise.
            if (lower != type)
                for (char& c : out) c = c == 'e' ? 'E' : c;
            return out;
        }
    }
    char format[8];
    std::snprintf(format, sizeof format, "%%.*%c", type);
    return c_format(format, static_cast<int>(precision), v);
}

std::string brace_format(Interp& in, std::string_view format, const Arguments& args, std::uint32_t line) {
    std::string out;
    std::size_t auto_index = 0;
    int numbering = 0;  // 1: automatic, 2: manual
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '}') {
            // A closing brace out here is legal only when doubled, since the braces that end
            // fields are consumed by the field scan below.
            if (i + 1 < format.size() && format[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            fail_format(in, "single '}' encountered in format string", line);
        }
        if (c != '{') {
            // Literal text runs to the next brace.
            std::size_t brace = format.find_first_of("{}", i);
            if (brace == std::string_view::npos) brace = format.size();
            out.append(format.substr(i, brace - i));
            // One less than the brace, because the loop's own step then lands on it.
            i = brace - 1;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The field runs to its matching brace; brackets of a key may hold any character.
        std::size_t j = i + 1, depth = 1, name_end = std::string_view::npos;
        for (; j < format.size(); ++j) {
            char d = format[j];
            if (d == '[' && name_end == std::string_view::npos) {
                std::size_t close = format.find(']', j);
                if (close == std::string_view::npos) break;
                // The jump to ']' hides braces, ':' and '!' inside a key, so "{0[a:b]}" looks up
                // "a:b". After the name has ended, brackets are ordinary characters of the
                // specifier.
                j = close;
                continue;
            }
            if ((d == ':' || d == '!') && name_end == std::string_view::npos) name_end = j;
            // Braces nested in the specifier raise the depth, so in "{0:{1}}" the first '}' does
            // not end the field.
            if (d == '{') ++depth;
            if (d == '}' && --depth == 0) break;
        }
        // Also reached when a '[' has no matching ']', as that breaks out of the scan with no
        // closing brace found.
        if (j >= format.size()) fail_format(in, "expected '}' before end of string", line);
        std::string_view field = format.substr(i + 1, j - i - 1);
        // `name_end` is a position in the whole format, while `field` begins at i + 1.
        std::size_t split = name_end == std::string_view::npos ? field.size() : name_end - i - 1;
        std::string_view name = field.substr(0, split);
        std::string_view tail = field.substr(split);
        char conversion = 0;
        if (!tail.empty() && tail[0] == '!') {
            // After '!' comes one character, then either the end or a ':'. For "!r:>10" the
            // conversion is 'r' and ":>10" remains, from which the colon is removed next.
            if (tail.size() < 2 || (tail.size() > 2 && tail[2] != ':'))
                fail_format(in, "expected ':' after conversion specifier", line);
            conversion = tail[1];
            tail.remove_prefix(2);
        }
        std::string spec(tail.empty() ? std::string_view() : tail.substr(1));
        // Fields inside the specifier are replaced first, from the same arguments: "{0:{1}}" with
        // 7 and 4 gets the specifier "4" and gives three spaces and "7".
        if (spec.find('{') != std::string::npos) spec = brace_format(in, spec, args, line);
        Value v = field_value(in, name, args, auto_index, numbering, line);
        switch (conversion) {
            case 0:
                break;
            case 's':
                // A conversion leaves a string behind, so write_formatted applies the rules for
                // text: a number with `!s` is aligned left and refuses type 'd'.
                v = Value(in.text(v, line));
                break;
            case 'r':
            case 'a': {
                std::string text;
                write_repr(in, text, v, conversion == 'a', line);
                v = Value(std::move(text));
                break;
            }
            default:
                fail_format(in, std::string("unknown conversion specifier ") + conversion, line);
        }
        write_formatted(in, out, v, spec, line);
        // `j` is at the closing brace, and the loop's step moves past it.
        i = j;
    }
    return out;
}

}  // namespace jinja
