/*
 * Turns a node tree into block-style YAML text, quoting a scalar wherever a plain one might be
 * read as something else. `emit_block` hands the root to a `BlockWriter`, which recurses through
 * maps and lists and appends to one string. Keys and text values go through `scalar_text`, which
 * asks `is_plain_safe` whether quotes are needed. Those tests lean towards quoting: a needless
 * pair of quotes does no harm, while a missing one can change the value's type. The first error
 * ends the recursion, and the partial output is dropped with the writer.
 */
#include "lib/yaml/emitter.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "lib/text/ascii.h"
#include "lib/text/utf8.h"
#include "lib/yaml/scalar.h"

namespace yaml {

namespace {

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

// The words YAML 1.1 reads as booleans or nulls, beside those of 1.2.
bool is_keyword(std::string_view text) {
    // The match is by exact case, so `yEs` passes this test as ordinary text.
    return is_one_of(text, {"y",    "Y",    "yes",  "Yes",   "YES",   "n",     "N",  "no", "No", "NO",
                            "true", "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off",
                            "Off",  "OFF",  "~",    "null",  "Null",  "NULL",  "<<", "="});
}

// Integers and floats of either version, in any base, with `_` and sexagesimal `:` parts:
// [-+]? ( 0[xob]... | .inf | .nan | [0-9_:]* ( . [0-9_]* )? ( [eE] [-+]? [0-9]+ )? ).
bool is_number_like(std::string_view text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    // The prefix alone decides; the digits aren't checked, so `0box` gets quotes too.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b'))
        return true;
    if (is_one_of(text, {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"})) return true;
    std::size_t at = 0;
    std::size_t digits = 0;
    // Separators are skipped without being counted: `1_000` and `07:00` both end with four digits
    // and nothing left over.
    while (at < text.size() && (text::is_ascii_digit(text[at]) || text[at] == '_' || text[at] == ':'))
        digits += text::is_ascii_digit(text[at++]);
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && (text::is_ascii_digit(text[at]) || text[at] == '_'))
            digits += text::is_ascii_digit(text[at++]);
    }
    // Without a digit, `.` or `_` is only text.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        std::size_t exponent = 0;
        while (at < text.size() && text::is_ascii_digit(text[at])) ++at, ++exponent;
        // An exponent needs digits, so `1e5` is a number and `1e` is not.
        if (exponent == 0) return false;
    }
    // Anything left over makes it text: `1.2.3` stops at its second point.
    return at == text.size();
}

// YAML 1.1 timestamps start with a date: four digits, `-`, one or two digits, `-`, a digit.
bool is_date_like(std::string_view text) {
    // `2024-1-5` is the shortest match, and its 8 characters keep the fixed indexes below in
    // range.
    if (text.size() < 8) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!text::is_ascii_digit(text[i])) return false;
    }
    if (text[4] != '-' || !text::is_ascii_digit(text[5])) return false;
    // `at` is where the second dash must stand: 6 in `2024-1-5`, 7 in `2024-01-05`.
    std::size_t at = text::is_ascii_digit(text[6]) ? 7 : 6;
    return at + 1 < text.size() && text[at] == '-' && text::is_ascii_digit(text[at + 1]);
}

bool is_indicator(char c) {
    return std::string_view("-?:,[]{}#&*!|>'\"%@`").find(c) != std::string_view::npos;
}

// Characters that YAML doesn't let stand in a plain or double-quoted scalar, or that other tools
// take as line breaks or a byte-order mark.
bool needs_escape(std::uint32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// For text known to be well-formed UTF-8.
bool has_only_printable(std::string_view text) {
    char32_t c = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        length = text::decode_utf8_at(text, at, c);
        if (needs_escape(c)) return false;
    }
    return true;
}

void append_escape(std::string& out, std::uint32_t c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\r':
            out += "\\r";
            return;
        case 0:
            out += "\\0";
            return;
    }
    // Above U+00FF only U+2028, U+2029 and U+FEFF arrive here, so four hex digits are enough;
    // U+0085 becomes `\x85`.
    if (c <= 0xFF)
        out += fmt::format("\\x{:02X}", c);
    else
        out += fmt::format("\\u{:04X}", c);
}

// For text known to be well-formed UTF-8.
std::string double_quoted(std::string_view text) {
    std::string out = "\"";
    char32_t c = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        length = text::decode_utf8_at(text, at, c);
        // Line breaks are escaped as well, so the result stays on one line whatever the text
        // holds.
        if (c == '"' || c == '\\' || needs_escape(c))
            append_escape(out, c);
        else
            out.append(text.substr(at, length));
    }
    out += '"';
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

class BlockWriter {
  public:
    // A block root starts at column 0 with no line break before it, unlike a block under a key or
    // dash; any other root is a single line.
    base::Result<void> document(const Node& node) {
        if (node.kind == Kind::map && !node.entries.empty()) return map(node, 0);
        if (node.kind == Kind::list && !node.items.empty()) return list(node, 0);
        auto value = inline_value(node);
        if (!value) return std::unexpected(value.error());
        out_ += *value + "\n";
        return {};
    }

    std::string take() { return std::move(out_); }

  private:
    static bool is_block(const Node& node) {
        return (node.kind == Kind::map && !node.entries.empty()) ||
               (node.kind == Kind::list && !node.items.empty());
    }

    // Callers pass no filled collections, so a map or list here is empty. Whole numbers bypass
    // `scalar_text`, which would see a number-like text and quote it, making `42` read back as a
    // string.
    static base::Result<std::string> inline_value(const Node& node) {
        if (node.kind == Kind::map) return std::string("{}");
        if (node.kind == Kind::list) return std::string("[]");
        if (node.kind == Kind::signed_integer) return fmt::format("{}", node.signed_integer);
        if (node.kind == Kind::unsigned_integer) return fmt::format("{}", node.unsigned_integer);
        return scalar_text(node.text);
    }

    // For `a` holding a map whose `b` lists `x`, the lines are `a:`, `  b:` and `  - x`: the map
    // moves in by two and the list stays at the indentation of `b`.
    base::Result<void> map(const Node& node, std::size_t indent) {
        for (const Entry& entry : node.entries) {
            auto key = scalar_text(entry.key.text);
            if (!key) return std::unexpected(key.error());
            out_.append(indent, ' ').append(*key).append(":");
            if (auto value = nested(entry.value, indent, true); !value) return value;
        }
        return {};
    }

    base::Result<void> list(const Node& node, std::size_t indent) {
        for (const Node& item : node.items) {
            out_.append(indent, ' ').append("-");
            if (auto value = nested(item, indent, false); !value) return value;
        }
        return {};
    }

    // After `key:` or `-`: a scalar or empty collection on the same line; a map two spaces
    // further in; a list under a key at the key's own indentation, in a list two spaces in.
    base::Result<void> nested(const Node& value, std::size_t indent, bool under_key) {
        if (!is_block(value)) {
            auto text = inline_value(value);
            if (!text) return std::unexpected(text.error());
            out_.append(" ").append(*text).append("\n");
            return {};
        }
        out_ += "\n";
        if (value.kind == Kind::map) return map(value, indent + 2);
        return list(value, under_key ? indent : indent + 2);
    }

    std::string out_;
};

}  // namespace

// The order of the tests matters: `front` and `back` need a non-empty text, and
// `has_only_printable` decodes only what `is_valid_utf8` has accepted.
bool is_plain_safe(std::string_view text) {
    if (text.empty() || is_blank(text.front()) || is_blank(text.back())) return false;
    if (!text::is_valid_utf8(text) || !has_only_printable(text)) return false;
    if (is_indicator(text.front()) || text.back() == ':') return false;
    // Inside a plain scalar `: ` would end a key and ` #` would start a comment.
    if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
    // `...` at the start of a line marks the end of a document.
    if (text.find('\t') != std::string_view::npos || text.starts_with("...")) return false;
    if (is_keyword(text) || is_number_like(text) || is_date_like(text)) return false;
    // Whatever else this library's own reader would not give back as the same text.
    Node read = resolve_plain_scalar(std::string(text));
    return read.kind == Kind::string;
}

base::Result<std::string> scalar_text(std::string_view text) {
    // Checked before the plain test because `is_plain_safe` also returns false for broken UTF-8,
    // and `double_quoted` must not decode that.
    if (!text::is_valid_utf8(text)) return base::fail("a text that isn't UTF-8 can't be written as YAML");
    if (is_plain_safe(text)) return std::string(text);
    return double_quoted(text);
}

base::Result<std::string> emit_block(const Node& node) {
    BlockWriter writer;
    if (auto written = writer.document(node); !written) return std::unexpected(written.error());
    return writer.take();
}

}  // namespace yaml
