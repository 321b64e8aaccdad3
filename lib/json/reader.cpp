/*
 * Parses JSON by recursive descent over one view of the text, moving `at_` forward and never back.
 * The public readers look at the next byte through `peek`, which passes white space, then either
 * consume the value or let `mismatch` read enough of it to name it. Arrays and objects take a
 * nesting level with `enter` and hand each value to a callback, which calls the reader again.
 * Faults are made by `fail` at the current place, so whether a byte is consumed before failing
 * decides the reported column. The first fault is passed up unchanged and ends the reading.
 */
#include "lib/json/reader.h"

#include <charconv>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "lib/base/mismatch.h"
#include "lib/text/utf8.h"

namespace json {

namespace {

// The outermost structure takes a level too: inside an object, 127 nested arrays still fit and the
// 128th is refused.
constexpr unsigned max_depth = 128;
constexpr int end_of_text = -1;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Takes an int so that end_of_text can be tested as well, which is no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string as JSON writes it, for naming it in a fault.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7f) {
            // Control characters and DEL are escaped so that the fault stays on one printable
            // line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
            out += fmt::format("\\u{:04x}", byte);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Leaves the nesting level that `enter` took when the structure's reading ends, however it ends.
class DepthGuard {
  public:
    // Build this only after `enter` has succeeded: a refused `enter` doesn't raise the depth, and
    // the destructor would then lower it once too often.
    explicit DepthGuard(unsigned& depth) : depth_(depth) {}
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    unsigned& depth_;
};

}  // namespace

std::string Fault::text() const {
    return fmt::format("{} at line {} column {}", description, position.line, position.column);
}

// The column is the number of bytes consumed on this line: after `{}` at the start of the text,
// at_ is 2 and so is the column.
Position Reader::position() const { return Position{line_, at_ - line_start_}; }

std::unexpected<Fault> Reader::fail(std::string description) const {
    return std::unexpected(Fault{std::move(description), position()});
}

// The next byte after white space, or end_of_text; lines are counted on the way.
int Reader::peek() {
    while (at_ < text_.size() && is_white(text_[at_])) {
        if (text_[at_] == '\n') {
            ++line_;
            line_start_ = at_ + 1;
        }
        advance();
    }
    // The cast keeps bytes from 0x80 up positive, so none of them equals end_of_text.
    return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : end_of_text;
}

// The byte stays unread, so the caller can choose a reader by it and that reader still sees the
// whole value.
Read<char> Reader::next_value_start() {
    const int c = peek();
    if (c == end_of_text) return fail("EOF while parsing a value");
    return static_cast<char>(c);
}

// What follows the word isn't checked here: in `truex` the word is read, and the x is refused by
// whoever looks for a comma, a bracket or the end.
Read<void> Reader::literal(std::string_view word) {
    for (char expected : word) {
        if (at_ >= text_.size()) return fail("EOF while parsing a value");
        if (text_[at_] != expected) {
            // The wrong byte is consumed first so that the column points at it, not at the last
            // good one.
            advance();
            return fail("expected value");
        }
        advance();
    }
    return {};
}

Read<Reader::Number> Reader::number() {
    // Checks the grammar and marks the extent of the number without converting it; the callers
    // convert `text` to the type they need.
    const std::size_t start = at_;
    Number number;
    const auto here = [&]() -> int { return at_ < text_.size() ? text_[at_] : end_of_text; };
    const auto digits = [&]() -> bool {
        if (!is_digit(here())) return false;
        while (is_digit(here())) advance();
        return true;
    };
    if (here() == '-') {
        number.negative = true;
        advance();
    }
    if (here() == '0') {
        advance();
        // A leading zero must stand alone: `01` fails with only the 0 consumed.
        if (is_digit(here())) return fail("invalid number");
    } else if (!digits()) {
        // Callers may send any unknown byte here, so a stray `+` or `'` ends up as "expected
        // value". After a minus sign it is clear that a number was meant.
        if (here() != end_of_text) advance();
        return fail(number.negative ? "invalid number" : "expected value");
    }
    number.integral = true;
    if (here() == '.') {
        advance();
        // A fraction or an exponent makes the number floating point even when its value is whole,
        // so 1.0 isn't taken for an integer.
        number.integral = false;
        if (!digits()) return fail("invalid number");
    }
    if (here() == 'e' || here() == 'E') {
        advance();
        number.integral = false;
        if (here() == '+' || here() == '-') advance();
        if (!digits()) return fail("invalid number");
    }
    // A view into the document, valid only while the document's text is.
    number.text = text_.substr(start, at_ - start);
    return number;
}

Read<std::uint32_t> Reader::hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_ >= text_.size()) return fail("EOF while parsing a string");
        const int digit = hex_value(text_[at_]);
        advance();
        if (digit < 0) return fail("invalid escape");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

Read<void> Reader::escape(std::string& out) {
    if (at_ >= text_.size()) return fail("EOF while parsing a string");
    const char c = text_[at_];
    advance();
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out.push_back(c);
            return {};
        case 'b':
            out.push_back('\b');
            return {};
        case 'f':
            out.push_back('\f');
            return {};
        case 'n':
            out.push_back('\n');
            return {};
        case 'r':
            out.push_back('\r');
            return {};
        case 't':
            out.push_back('\t');
            return {};
        case 'u':
            break;
        default:
            return fail("invalid escape");
    }
    auto unit = hex4();
    if (!unit) return std::unexpected(unit.error());
    char32_t code_point = *unit;
    // A trailing half is refused before the pair is looked at, so no surrogate reaches
    // `append_utf8`.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        // Near the end of the text substr returns fewer than two bytes, which compare unequal, so
        // no separate length check is needed.
        if (text_.substr(at_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
        advance(2);
        auto low = hex4();
        if (!low) return std::unexpected(low.error());
        if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    text::append_utf8(out, code_point);
    return {};
}

// After the opening quotation mark, up to and with the closing one.
Read<std::string> Reader::string_body() {
    std::string out;
    while (true) {
        // Plain ASCII is copied in one run up to the next byte that needs care: a quotation mark,
        // a backslash, a control character or the start of a longer UTF-8 sequence.
        const std::size_t run = at_;
        while (at_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
            advance();
        }
        out.append(text_.substr(run, at_ - run));
        if (at_ >= text_.size()) return fail("EOF while parsing a string");
        const auto byte = static_cast<unsigned char>(text_[at_]);
        if (byte == '"') {
            advance();
            return out;
        }
        if (byte == '\\') {
            advance();
            if (auto escaped = escape(out); !escaped) return std::unexpected(escaped.error());
            continue;
        }
        if (byte < 0x20) {
            advance();
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        char32_t code_point = 0;
        // A length of 0 means no valid sequence starts here; one byte is then consumed so that the
        // column names the bad one. A valid sequence is copied as written.
        const std::size_t length = text::decode_utf8_at(text_, at_, code_point);
        if (length == 0) {
            advance();
            return fail("invalid unicode code point");
        }
        out.append(text_.substr(at_, length));
        advance(length);
    }
}

// Reads the next value far enough to name it; a fault of the grammar on the way comes first.
Read<std::string> Reader::describe_next() {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    switch (*start) {
        // Only the opening bracket is consumed, so the fault points at it and no nesting level is
        // taken. `skip` must therefore handle brackets before it calls this, or the contents would
        // be left unread.
        case '{':
            advance();
            return std::string("map");
        case '[':
            advance();
            return std::string("sequence");
        case '"': {
            advance();
            auto text = string_body();
            if (!text) return std::unexpected(text.error());
            return "string " + quoted(*text);
        }
        case 't':
        case 'f': {
            const bool value = *start == 't';
            auto read = literal(value ? "true" : "false");
            if (!read) return std::unexpected(read.error());
            return fmt::format("boolean `{}`", value);
        }
        case 'n': {
            auto read = literal("null");
            if (!read) return std::unexpected(read.error());
            return std::string("null");
        }
        default:
            break;
    }
    // Every other byte goes to `number`, which also words the fault for one that starts no value.
    auto read = number();
    if (!read) return std::unexpected(read.error());
    return describe_number(*read);
}

// Integers as such while they fit 64 bits, everything else as floating point.
Read<std::string> Reader::describe_number(const Number& number) const {
    const std::string_view digits = number.text;
    if (number.integral && !number.negative) {
        std::uint64_t value = 0;
        // from_chars reports an error when the value doesn't fit, and control falls through to the
        // double: 18446744073709551616 is named as floating point `1.8446744073709552e+19`.
        if (std::from_chars(digits.begin(), digits.end(), value).ec == std::errc{})
            return fmt::format("integer `{}`", value);
    } else if (number.integral) {
        std::int64_t value = 0;
        if (std::from_chars(digits.begin(), digits.end(), value).ec == std::errc{})
            return fmt::format("integer `{}`", value);
    }
    double value = 0;
    // Numbers such as 1e400 stop here. As `skip` describes what it drops, they are refused under
    // undeclared keys too.
    if (std::from_chars(digits.begin(), digits.end(), value).ec != std::errc{})
        return fail("number out of range");
    return fmt::format("floating point `{}`", value);
}

// The value is consumed before the fault is made, so the column is that of the last byte of a
// scalar.
std::unexpected<Fault> Reader::mismatch(std::string_view expected) {
    auto found = describe_next();
    if (!found) return std::unexpected(found.error());
    return fail(base::invalid_type_text(*found, expected));
}

Read<std::string> Reader::string() {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    if (*start != '"') return mismatch("a string");
    advance();
    return string_body();
}

Read<bool> Reader::boolean() {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    if (*start != 't' && *start != 'f') return mismatch("a boolean");
    const bool value = *start == 't';
    if (auto read = literal(value ? "true" : "false"); !read) return std::unexpected(read.error());
    return value;
}

Read<std::uint64_t> Reader::unsigned_number(std::uint64_t max, std::string_view expected) {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    // Only text that looks like a number goes on; the rest is named by `mismatch`, which must find
    // the value still unread.
    if (*start != '-' && !is_digit(*start)) return mismatch(expected);
    auto read = number();
    if (!read) return std::unexpected(read.error());
    std::uint64_t value = 0;
    const bool fits = read->integral && !read->negative &&
                      std::from_chars(read->text.begin(), read->text.end(), value).ec == std::errc{};
    // Two limits apply: from_chars refuses what exceeds 64 bits, and `max` narrows that further.
    // 4294967296 passes the first and fails the second for u32, so it is an integer with an
    // invalid value.
    if (fits && value <= max) return value;
    auto found = describe_number(*read);
    if (!found) return std::unexpected(found.error());
    // An integer is of the right kind with the wrong value; any other number is of the wrong kind.
    const bool integer = found->starts_with("integer");
    return fail(integer ? base::invalid_value_text(*found, expected)
                        : base::invalid_type_text(*found, expected));
}

Read<std::uint32_t> Reader::u32() {
    auto value = unsigned_number(std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!value) return std::unexpected(value.error());
    // Loses nothing, as the value was held to the u32 maximum.
    return static_cast<std::uint32_t>(*value);
}

Read<std::uint64_t> Reader::u64() {
    return unsigned_number(std::numeric_limits<std::uint64_t>::max(), "u64");
}

bool Reader::null() {
    // `peek` must run first, since it moves at_ past white space to the word that substr compares.
    // That white space stays consumed on false, which the next read would have passed anyway.
    if (peek() != 'n' || text_.substr(at_, 4) != "null") return false;
    advance(4);
    return true;
}

// The caller must have seen the opening bracket, which is consumed even when the level is refused,
// so that the fault points at it.
Read<void> Reader::enter() {
    advance();
    if (depth_ >= max_depth) return fail("recursion limit exceeded");
    ++depth_;
    return {};
}

// After an element or a member: true at the closing bracket, false after a comma with more to come.
Read<bool> Reader::after_item(char close) {
    const int c = peek();
    if (c == end_of_text)
        return fail(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
    // The end of the text has been ruled out above; advancing there would put at_ beyond the text.
    advance();
    if (c == close) return true;
    if (c != ',') return fail(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    // Looking past the comma tells `[1,]` apart from a missing value and gives it its own fault.
    if (peek() == close) {
        advance();
        return fail("trailing comma");
    }
    return false;
}

Read<void> Reader::skip() {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    switch (*start) {
        case '[':
            // Going through `list` and `map` keeps the nesting limit in force for skipped values.
            // As `map` doesn't compare keys, a key repeated inside a skipped object is no fault.
            return list([](Reader& reader) { return reader.skip(); });
        case '{':
            return map([](std::string, Reader& reader) { return reader.skip(); });
        default: {
            // The description is dropped; it is made for the checks of grammar and number range on
            // the way.
            auto described = describe_next();
            if (!described) return std::unexpected(described.error());
            return {};
        }
    }
}

Read<void> Reader::list(const ValueReader& element) {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    if (*start != '[') return mismatch("a sequence");
    if (auto entered = enter(); !entered) return entered;
    DepthGuard guard(depth_);
    // An empty array must be caught before the loop, where `]` would be handed to `element` as a
    // value.
    if (peek() == ']') {
        advance();
        return {};
    }
    while (true) {
        // Tested here so that a text cut off after `[` or a comma is called an unfinished list,
        // not a missing value.
        if (peek() == end_of_text) return fail("EOF while parsing a list");
        // `element` must consume exactly one value, because `after_item` expects a comma or the
        // closing bracket right after it.
        if (auto read = element(*this); !read) return read;
        auto closed = after_item(']');
        if (!closed) return std::unexpected(closed.error());
        if (*closed) return {};
    }
}

Read<void> Reader::object_entries(const std::function<Read<void>(std::string key)>& entry) {
    // Serves both `map` and `record`, which have already checked that the next byte is `{`.
    if (auto entered = enter(); !entered) return entered;
    DepthGuard guard(depth_);
    if (peek() == '}') {
        advance();
        return {};
    }
    while (true) {
        const int c = peek();
        if (c == end_of_text) return fail("EOF while parsing an object");
        advance();
        if (c != '"') return fail("key must be a string");
        auto key = string_body();
        if (!key) return std::unexpected(key.error());
        const int colon = peek();
        if (colon == end_of_text) return fail("EOF while parsing an object");
        advance();
        if (colon != ':') return fail("expected `:`");
        // The colon is consumed and the value isn't: `entry` must read that value or fail.
        if (auto read = entry(std::move(*key)); !read) return read;
        auto closed = after_item('}');
        if (!closed) return std::unexpected(closed.error());
        if (*closed) return {};
    }
}

Read<void> Reader::map(const std::function<Read<void>(std::string key, Reader&)>& entry) {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    if (*start != '{') return mismatch("a map");
    return object_entries([&](std::string key) { return entry(std::move(key), *this); });
}

Read<void> Reader::record_elements(std::string_view expected, std::span<const Field> fields) {
    const std::string length_expected = fmt::format("{} with {} elements", expected, fields.size());
    std::size_t count = 0;
    auto read = list([&](Reader& reader) -> Read<void> {
        // Stops before reading the surplus element. The length named is thus one more than the
        // fields, however many elements follow.
        if (count == fields.size()) return reader.fail(base::invalid_length_text(count + 1, length_expected));
        return fields[count++].read(reader);
    });
    if (!read) return read;
    // A short array is accepted while the fields left over are all optional. One required field at
    // the end of the table therefore makes every element before it necessary.
    for (std::size_t i = count; i < fields.size(); ++i) {
        if (fields[i].required) return fail(base::invalid_length_text(count, length_expected));
    }
    return {};
}

Read<void> Reader::record(std::string_view expected, std::span<const Field> fields, OtherKeys other,
                          Sequence sequence) {
    auto start = next_value_start();
    if (!start) return std::unexpected(start.error());
    if (*start == '[' && sequence == Sequence::accepted) return record_elements(expected, fields);
    if (*start != '{') return mismatch(expected);
    // Marks the fields by their place in the table, for both the duplicate check and the missing
    // check.
    std::vector<bool> seen(fields.size(), false);
    auto read = object_entries([&](std::string key) -> Read<void> {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            // Checked before the value is read, so the fault stands at the colon after the second
            // key. A null counts as a first occurrence as well.
            if (seen[i]) return fail(base::duplicate_field_text(key));
            seen[i] = true;
            return fields[i].read(*this);
        }
        if (other == OtherKeys::skip) return skip();
        std::vector<std::string_view> names;
        for (const Field& field : fields) names.push_back(field.key);
        return fail(base::unknown_field_text(key, base::one_of_text(names)));
    });
    if (!read) return read;
    // Members may come in any order, so absence is known only once the object has closed.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return fail(base::missing_field_text(fields[i].key));
    }
    return {};
}

Read<void> Reader::end() {
    if (peek() == end_of_text) return {};
    advance();
    return fail("trailing characters");
}

Read<void> read_document(std::string_view text, const ValueReader& read) {
    Reader reader(text);
    // A fault in the value comes before any complaint about trailing text, which is looked for
    // only after a successful read.
    if (auto value = read(reader); !value) return value;
    return reader.end();
}

}  // namespace json
