/*
 * Turns parsed `Raw` nodes into typed values, or into `NodeError`s with the wording findings show.
 * Each strict reader checks the node's kind first and then returns a value or an error, which may
 * still lack a line; the list, map and record readers around it fill that gap through `with_line`.
 * The `*_field_from_node` readers wrap strict ones in `loose`, so a bad value becomes a
 * `KeptError` and reading goes on. Nothing here is shared or mutable, so calls need no order, but
 * `Captured` pointers and `Field` values are valid only while the node tree lives.
 */
#include "kiv-core/src/config/de.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "lib/base/mismatch.h"
#include "lib/text/ascii.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// These must stay equal to the words `found_word` returns, because `kind_text` recognises only
// what is listed here.
constexpr std::string_view found_words[] = {"a map",    "a list",   "nothing",
                                            "a number", "a string", "a boolean"};

// A float as the general messages write it: with a decimal point, "2.0" for two.
std::string float_text(double value) {
    std::string text = decimal_text(value);
    // Fixed notation has no exponent, so a missing point means a whole number: 2.0 arrives as "2"
    // and leaves as "2.0". Infinities and NaN are left as words.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Reads the unsigned member for every kind but `signed_integer`, so callers must have established
// that the node is an integer.
std::string integer_text(const Raw& node) {
    return node.kind == RawKind::signed_integer ? std::to_string(node.signed_integer)
                                                : std::to_string(node.unsigned_integer);
}

// A whole number written past 64 bits, which the reader keeps as the nearest float.
bool written_as_integer(const Raw& node) {
    if (node.kind != RawKind::floating) return false;
    // Judged by the source text, not the number: "18446744073709551616" (2^64) counts as an
    // integer, while "1.5" and "1e3" do not, since only a leading sign and digits are accepted.
    std::string_view digits = node.text;
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), text::is_ascii_digit);
}

// A whole number of at most `maximum`, or the general errors naming `expecting`.
NodeResult<std::uint64_t> bounded_from_node(const Raw& node, std::uint64_t maximum,
                                            std::string_view expecting) {
    // Must come before the `is_integer` test. Such a node has the floating kind and would
    // otherwise be reported as a type mismatch; here it is an out-of-range integer, quoted with
    // the digits as written.
    if (written_as_integer(node)) {
        const std::string what = fmt::format("integer `{}`", node.text);
        return std::unexpected(with_line(invalid_value(what, expecting), node.line));
    }
    // The sign is noted before the cast to unsigned. -1 wraps to 18446744073709551615, which is
    // not above the u64 maximum, so the range test alone would accept it.
    const bool negative = node.kind == RawKind::signed_integer && node.signed_integer < 0;
    if (!is_integer(node)) return std::unexpected(with_line(invalid_type(node, expecting), node.line));
    const std::uint64_t value = node.kind == RawKind::signed_integer
                                    ? static_cast<std::uint64_t>(node.signed_integer)
                                    : node.unsigned_integer;
    if (negative || value > maximum) {
        const std::string what = fmt::format("integer `{}`", integer_text(node));
        return std::unexpected(with_line(invalid_value(what, expecting), node.line));
    }
    return value;
}

}  // namespace

bool is_integer(const Raw& node) {
    return node.kind == RawKind::signed_integer || node.kind == RawKind::unsigned_integer;
}

bool is_number(const Raw& node) { return is_integer(node) || node.kind == RawKind::floating; }

std::string decimal_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest text that reads back as the same number;
    // the largest double needs 309 digits.
    char buffer[512];
    // Tiny values need more room than huge ones: 5e-324 takes 326 characters, still within the
    // buffer. `to_chars` writes no terminator, so the string is built from the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, end.ptr);
}

std::string_view found_word(const Raw& node) {
    switch (node.kind) {
        case RawKind::null:
            return "nothing";
        case RawKind::boolean:
            return "a boolean";
        case RawKind::signed_integer:
        case RawKind::unsigned_integer:
        case RawKind::floating:
            return "a number";
        case RawKind::string:
            return "a string";
        case RawKind::list:
            return "a list";
        case RawKind::map:
            return "a map";
    }
    return "nothing";
}

std::string_view kind_text(std::string_view text) {
    for (const std::string_view word : found_words) {
        // Returns the table's own view, not the argument, so the result stays valid after the
        // caller's text is gone.
        if (word == text) return word;
    }
    return "a value";
}

std::string unexpected_text(const Raw& node) {
    switch (node.kind) {
        case RawKind::null:
            return "unit value";
        case RawKind::boolean:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case RawKind::signed_integer:
        case RawKind::unsigned_integer:
            return fmt::format("integer `{}`", integer_text(node));
        case RawKind::floating:
            return fmt::format("floating point `{}`", float_text(node.floating));
        case RawKind::string:
            return "string " + quoted_text(node.text);
        case RawKind::list:
            return "sequence";
        case RawKind::map:
            return "map";
    }
    return "unit value";
}

std::string name_list(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0:
            return "no names";
        case 1:
            return fmt::format("`{}`", names[0]);
        case 2:
            return fmt::format("`{}` or `{}`", names[0], names[1]);
        default:
            return base::one_of_text(names);
    }
}

// Names only the broad kind found ("a number"), whereas `invalid_type` describes the value itself
// ("integer `5`") and leaves the line to be added later.
NodeError invalid_type_error(const Raw& node, std::uint64_t line, std::string_view expected) {
    NodeError error{std::nullopt, fmt::format("expected {}, found {}", expected, found_word(node))};
    if (line != 0) error.line = line;
    return error;
}

NodeError invalid_type(const Raw& node, std::string_view expecting) {
    return {std::nullopt, base::invalid_type_text(unexpected_text(node), expecting)};
}

NodeError invalid_value(std::string_view what, std::string_view expecting) {
    return {std::nullopt, base::invalid_value_text(what, expecting)};
}

NodeError missing_key_error(std::string_view key) { return {std::nullopt, base::missing_field_text(key)}; }

NodeError duplicate_field(std::string_view key) { return {std::nullopt, base::duplicate_field_text(key)}; }

NodeError unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    return {std::nullopt, base::unknown_variant_text(text, name_list(names))};
}

NodeError with_line(NodeError error, std::uint64_t line) {
    if (!error.line && line != 0) error.line = line;
    return error;
}

NodeResult<std::string> string_from_node(const Raw& node, std::uint64_t line) {
    // No conversion takes place: an unquoted 5 is an error here, not the string "5".
    if (node.kind != RawKind::string) return std::unexpected(invalid_type_error(node, line, "a string"));
    return node.text;
}

NodeResult<std::size_t> name_from_node(const Raw& node, std::uint64_t line,
                                       std::span<const std::string_view> names) {
    if (node.kind != RawKind::string) return std::unexpected(invalid_type_error(node, line, "a name"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == node.text) return i;
    }
    // Unlike the kind error above, this one has no line yet; the caller or an enclosing reader
    // must add it.
    return std::unexpected(unknown_variant(node.text, names));
}

// The line passed in is ignored and errors carry the value's own line, which can differ from the
// key's. Under `loose` that line is replaced by the one given to the loose read.
NodeResult<bool> bool_from_node(const Raw& node, std::uint64_t) {
    if (node.kind != RawKind::boolean) {
        return std::unexpected(with_line(invalid_type(node, "a boolean"), node.line));
    }
    return node.boolean;
}

NodeResult<std::uint64_t> u64_from_node(const Raw& node, std::uint64_t) {
    return bounded_from_node(node, std::numeric_limits<std::uint64_t>::max(), "u64");
}

NodeResult<std::optional<std::uint32_t>> optional_u32_from_node(const Raw& node, std::uint64_t) {
    // Null is settled first, since `bounded_from_node` would reject it as a non-integer.
    if (node.kind == RawKind::null) return std::optional<std::uint32_t>();
    auto value = bounded_from_node(node, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!value) return std::unexpected(std::move(value.error()));
    // The bound makes the narrowing exact: 4294967295 fits, and 4294967296 has already failed.
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value));
}

Json deserialize_any_value(const Raw& node) { return node_to_json(node, NonFiniteFloats::as_null); }

NodeResult<Json> value_map_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    return deserialize_any_value(node);
}

NodeResult<std::vector<Named<Json>>> named_entries_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    std::vector<Named<Json>> entries;
    entries.reserve(node.entries.size());
    for (const RawEntry& entry : node.entries) {
        // A vector keeps repeated keys as separate entries, which the JSON object from
        // `value_map_from_node` would merge. The conversion returns no error, so only the kind
        // check above can fail.
        entries.push_back({entry.key.text, entry.key.line, deserialize_any_value(entry.value)});
    }
    return entries;
}

std::vector<CapturedKey> captured_keys(const Captured& captured) {
    std::vector<CapturedKey> keys;
    keys.reserve(captured.size());
    // Text and line are copied out, so the result no longer depends on the node tree.
    for (const RawEntry* entry : captured) keys.push_back({entry->key.text, entry->key.line});
    return keys;
}

std::vector<Named<Json>> captured_values(const Captured& captured) {
    std::vector<Named<Json>> values;
    values.reserve(captured.size());
    for (const RawEntry* entry : captured) {
        values.push_back({entry->key.text, entry->key.line, deserialize_any_value(entry->value)});
    }
    return values;
}

const Raw& Field::node() const {
    // `read_record` passes a null value for `$unknown`, so a handler must test the key and use
    // `captured` in that case before calling this.
    if (value == nullptr) {
        std::fputs("a value follows its key\n", stderr);
        std::abort();
    }
    return *value;
}

std::optional<std::size_t> table_position(std::span<const std::string_view> keys, std::string_view key) {
    // A document may itself contain a key spelled `$unknown`. Without this test it would match the
    // table's marker and reach the handler as an ordinary value; instead it is captured like other
    // unlisted keys.
    if (key == unknown_key) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return std::nullopt;
}

Loose<std::string> string_field_from_node(const Raw& node, std::uint64_t line) {
    return loose(node, line, string_from_node);
}

Loose<bool> bool_field_from_node(const Raw& node, std::uint64_t line) {
    return loose(node, line, bool_from_node);
}

Loose<std::uint64_t> count_field_from_node(const Raw& node, std::uint64_t line) {
    return loose(node, line, u64_from_node);
}

Loose<std::vector<std::string>> string_list_field_from_node(const Raw& node, std::uint64_t line) {
    // The inner list is strict, so one bad item fails the whole field: for ["a", 5] the kept
    // message is about the number, while `found` says "a list", the node that was read loosely.
    return loose(node, line,
                 [](const Raw& n, std::uint64_t l) { return list_from_node(n, l, string_from_node); });
}

Loose<Json> value_map_field_from_node(const Raw& node, std::uint64_t line) {
    return loose(node, line, value_map_from_node);
}

NodeResult<OneOf<std::string, bool>> string_or_bool_from_node(const Raw& node, std::uint64_t line) {
    // When both shapes fail, the boolean reader's error is the one returned, so for 5 the message
    // asks for a boolean and does not mention strings.
    return one_of(node, line, string_from_node, bool_from_node);
}

}  // namespace kiv
