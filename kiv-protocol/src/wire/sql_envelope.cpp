/*
 * Reads the compact envelope of an `execute` or `check` request by matching its literal pieces in
 * order. A cursor walks the body once and keeps the statement as a view into it; the escapes are
 * decoded after the whole shape has matched. Any deviation gives none, so the caller can fall back
 * to the JSON parser. The literals here mirror what requests.cpp writes, and a change of field
 * order or spacing there would make this reader decline the body.
 */
#include "kiv-protocol/src/wire/sql_envelope.h"

#include <charconv>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/text/utf8.h"

namespace kiv {

namespace {

// The body read from its start, each step taking exactly what it expects or nothing.
class Cursor {
  public:
    // Holds a view, not a copy: the body must outlive the cursor and any string taken from it.
    explicit Cursor(std::string_view text) : text_(text) {}

    // A mismatch leaves the position alone, which lets the caller try `execute` and then `check`
    // at the same place.
    bool take(std::string_view expected) {
        if (!text_.starts_with(expected)) return false;
        text_.remove_prefix(expected.size());
        return true;
    }

    std::optional<std::uint64_t> number() {
        std::size_t digits = 0;
        while (digits < text_.size() && text_[digits] >= '0' && text_[digits] <= '9') ++digits;
        // A lone `0` is a number, but `05` is not one in JSON and is declined.
        if (digits == 0 || (digits > 1 && text_[0] == '0')) return std::nullopt;
        std::uint64_t value = 0;
        auto [end, fault] = std::from_chars(text_.data(), text_.data() + digits, value);
        // Catches values beyond 64 bits: 18446744073709551616 is out of range and gives none.
        if (fault != std::errc() || end != text_.data() + digits) return std::nullopt;
        text_.remove_prefix(digits);
        return value;
    }

    // The string's bytes up to its closing quote, escapes as written; the quote is taken.
    std::optional<std::string_view> escaped_string() {
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c < 0x20) return std::nullopt;
            if (c == '\\') {
                // Steps over the escaped byte so that `\"` does not end the string. After a
                // backslash at the very end the loop runs out and gives none; whether the escape
                // is a valid one is left to `decode`.
                ++i;
                continue;
            }
            if (c != '"') continue;
            std::string_view escaped = text_.substr(0, i);
            text_.remove_prefix(i + 1);
            return escaped;
        }
        return std::nullopt;
    }

    bool at_end() const { return text_.empty(); }

  private:
    std::string_view text_;
};

std::optional<char32_t> hex4(std::string_view digits) {
    if (digits.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, fault] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
    // Four digits must all be used: `00e9` gives 0xE9, while `00g9` stops early and is declined.
    if (fault != std::errc() || end != digits.data() + 4) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The one-byte meaning of an escape letter, or 0 for `u` and for a letter that is none.
char short_escape(char letter) {
    switch (letter) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

// Walks the escaped text, handing each run of plain bytes and each decoded escape to `out`;
// false at an escape that is not JSON's or that stands for a surrogate.
template <typename Out>
bool decode(std::string_view escaped, Out&& out) {
    // Start of the plain run not yet handed out; it moves past each escape once that is decoded.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] != '\\') {
            ++i;
            continue;
        }
        out(escaped.substr(plain, i - plain));
        if (i + 1 >= escaped.size()) return false;
        if (char c = short_escape(escaped[i + 1])) {
            out(std::string_view(&c, 1));
            i += 2;
        } else {
            if (escaped[i + 1] != 'u') return false;
            auto code_point = hex4(escaped.substr(i + 2));
            if (!code_point || (*code_point >= 0xD800 && *code_point <= 0xDFFF)) return false;
            std::string encoded;
            text::append_utf8(encoded, *code_point);
            out(std::string_view(encoded));
            // Backslash, `u` and four digits.
            i += 6;
        }
        plain = i;
    }
    out(escaped.substr(plain));
    return true;
}

// The string's text, made in one allocation of its size.
std::optional<std::string> unescaped(std::string_view escaped) {
    std::size_t length = 0;
    if (!decode(escaped, [&](std::string_view piece) { length += piece.size(); })) return std::nullopt;
    std::string text;
    text.reserve(length);
    decode(escaped, [&](std::string_view piece) { text.append(piece); });
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<Json> read_sql_envelope(std::string_view body) {
    Cursor cursor(body);
    if (!cursor.take("{\"id\":")) return std::nullopt;
    const auto id = cursor.number();
    if (!id || !cursor.take(",\"type\":\"")) return std::nullopt;
    // The closing quote is part of the next literal, so a longer word such as `executes` fails
    // there.
    const bool execute = cursor.take("execute");
    if (!execute && !cursor.take("check")) return std::nullopt;
    if (!cursor.take("\",\"sql\":\"")) return std::nullopt;
    const auto escaped = cursor.escaped_string();
    if (!escaped) return std::nullopt;
    std::optional<std::uint64_t> row_limit;
    // A limit is accepted after `execute` alone; a `check` that has one fails at the closing brace
    // below.
    if (execute && cursor.take(",\"row_limit\":")) {
        row_limit = cursor.number();
        if (!row_limit) return std::nullopt;
    }
    if (!cursor.take("}") || !cursor.at_end()) return std::nullopt;
    auto sql = unescaped(*escaped);
    if (!sql) return std::nullopt;

    Json value = Json::object();
    // Inserted in the order of the body, since the JSON type keeps that order.
    value["id"] = *id;
    value["type"] = execute ? "execute" : "check";
    value["sql"] = std::move(*sql);
    if (row_limit) value["row_limit"] = *row_limit;
    return value;
}

}  // namespace kiv
