// The engine's methods of its own strings, lists and maps.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lib/jinja/builtins.h"
#include "lib/jinja/format.h"
#include "lib/jinja/object.h"
#include "lib/jinja/unicode.h"

namespace jinja {
namespace {

std::unexpected<Error> unknown() { return fail(ErrorKind::unknown_method); }

// A required argument by position that must already be a string: a number is refused, not
// converted. Here and below, `raise` leaves by an exception, so the lines after a failed check can
// rely on it having passed.
std::string text_arg(Params& p, std::size_t i, std::string_view name) {
    if (i >= p.size())
        p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` is missing an argument",
                   p.line);
    const Value& v = p.in.need(p.at(i), p.line);
    if (!v.is_string())
        p.in.raise(ErrorKind::bad_conversion, "`" + std::string(name) + "()` expects a string", p.line);
    return v.as_string();
}

List split(Params& p, const std::string& s, bool from_right) {
    Value sep_v = p.get(0, "sep", Value::none());
    Value max_v = p.get(1, "maxsplit", Value(-1));
    p.done(2);
    // A limit that is not convertible to an integer counts as -1, which means no limit.
    Int max = to_int(max_v).value_or(-1);
    List out;
    if (sep_v.is_none() || sep_v.is_undefined()) {
        auto words = white_space_words(s);
        // The limit matters only when there are more words than `max` splits would give. Otherwise
        // the plain list of words below is the answer.
        if (max >= 0 && static_cast<Int>(words.size()) > max + 1) {
            if (!from_right) {
                for (Int k = 0; k < max; ++k)
                    out.emplace_back(s.substr(words[k].first, words[k].second - words[k].first));
                // The last part runs to the end of the text with its inner white space intact: `a
                // b  c` with a limit of 1 gives `a` and `b  c`.
                out.emplace_back(s.substr(words[static_cast<std::size_t>(max)].first));
            } else {
                std::size_t first = words.size() - static_cast<std::size_t>(max);
                // From the right the unsplit part comes first and keeps the start of the text: `a
                // b  c` with a limit of 1 gives `a b` and `c`. The condition above leaves at least
                // one word for this part, so `first - 1` is a valid index.
                out.emplace_back(s.substr(0, words[first - 1].second));
                for (std::size_t k = first; k < words.size(); ++k)
                    out.emplace_back(s.substr(words[k].first, words[k].second - words[k].first));
            }
            return out;
        }
        for (auto [a, b] : words) out.emplace_back(s.substr(a, b - a));
        return out;
    }
    std::string sep = p.in.text(sep_v, p.line);
    // An empty separator would be found at the same place again and again, and the loops below
    // would not advance.
    if (sep.empty()) p.in.raise(ErrorKind::invalid_operation, "empty separator", p.line);
    std::vector<std::string> parts;
    if (!from_right) {
        std::size_t pos = 0;
        Int done = 0;
        while (max < 0 || done < max) {
            std::size_t hit = s.find(sep, pos);
            if (hit == std::string::npos) break;
            parts.push_back(s.substr(pos, hit - pos));
            pos = hit + sep.size();
            ++done;
        }
        // The rest is added even when it is empty, so n splits give n + 1 parts and `a,` gives `a`
        // and an empty text.
        parts.push_back(s.substr(pos));
    } else {
        std::size_t end = s.size();
        Int done = 0;
        while (max < 0 || done < max) {
            // `rfind` takes the last place where a match may begin, so subtracting the separator's
            // size keeps the match wholly before `end`. This check keeps that subtraction from
            // wrapping. Splitting `aaa` by `aa` finds 1, then stops with `end` at 1, giving `a`
            // and an empty text.
            if (end < sep.size()) break;
            std::size_t hit = s.rfind(sep, end - sep.size());
            if (hit == std::string::npos) break;
            // Parts are found last to first, so each goes in front to keep the order of the text.
            parts.insert(parts.begin(), s.substr(hit + sep.size(), end - hit - sep.size()));
            end = hit;
            ++done;
        }
        parts.insert(parts.begin(), s.substr(0, end));
    }
    for (auto& part : parts) out.emplace_back(std::move(part));
    return out;
}

bool all_chars(std::string_view s, bool (*pred)(char32_t)) {
    // An empty text passes none of these tests, as in Python. The loop has no step of its own
    // because `next_code_point` advances the index.
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size();)
        if (!pred(next_code_point(s, i))) return false;
    return true;
}

// A position argument of find and its kin, in characters, counted from the end when negative.
std::size_t position(Params& p, std::size_t i, std::string_view keyword, std::size_t length,
                     std::size_t fallback, Int* raw = nullptr) {
    Value v = p.get(i, keyword, Value::none());
    // The fallback leaves `raw` untouched, so a caller must give it a starting value.
    if (v.is_none() || v.is_undefined()) return fallback;
    auto n = to_int(p.in.need(v, p.line));
    if (!n) p.in.raise(n.error(), p.line);
    // With a length of 5, -2 becomes 3, -9 becomes -4 and is clamped to 0, and 9 is clamped to 5.
    // `raw` receives the value before clamping, the only trace that a start lay past the end.
    Int x = *n < 0 ? *n + static_cast<Int>(length) : *n;
    if (raw) *raw = x;
    return static_cast<std::size_t>(std::clamp<Int>(x, 0, static_cast<Int>(length)));
}

// The characters from `start` to `end` of a text; none when the end comes first.
std::string_view characters(std::string_view s, std::size_t start, std::size_t end) {
    // Checked before the offsets are subtracted, as a reversed range would wrap to a huge size.
    // Positions are characters, so both go through `byte_offset` before the slice.
    if (end < start) return {};
    std::size_t from = byte_offset(s, start);
    return s.substr(from, byte_offset(s, end) - from);
}

Value not_found(Params& p, std::string_view name) {
    // The index methods fail where the find methods give -1; the rest of their work is shared.
    if (name == "index" || name == "rindex")
        p.in.raise(ErrorKind::invalid_operation, "substring not found", p.line);
    return Value(-1);
}

// find, rfind, index, rindex and count, in characters as Python counts them.
Value find_text(Params& p, const std::string& s, std::string_view name) {
    std::string t = text_arg(p, 0, name);
    std::size_t length = code_point_count(s);
    Int raw_start = 0;
    std::size_t start = position(p, 1, "start", length, 0, &raw_start);
    std::size_t end = position(p, 2, "end", length, length);
    p.done(3);
    // A start past the end finds nothing, not even the empty text.
    if (raw_start > static_cast<Int>(length)) return name == "count" ? Value(0) : not_found(p, name);
    std::string_view window = characters(s, start, end);
    if (name == "count") {
        // Must come before the next line, whose unsigned difference would wrap for a reversed
        // range.
        if (end < start) return Value(0);
        // The empty text fits before each character and once at the end: 4 times in `abc`.
        if (t.empty()) return Value(end - start + 1);
        Int n = 0;
        // Each search resumes after the whole match, so matches do not overlap: `aa` counts once
        // in `aaa`.
        for (std::size_t pos = window.find(t); pos != std::string_view::npos;
             pos = window.find(t, pos + t.size()))
            ++n;
        return Value(n);
    }
    std::size_t pos = std::string_view::npos;
    if (end >= start) pos = name == "rfind" || name == "rindex" ? window.rfind(t) : window.find(t);
    if (pos == std::string_view::npos) return not_found(p, name);
    // The hit is a byte offset within the window. Counting the characters before it and adding
    // `start` gives a position in the whole text: `a` in `éa` is at byte 2 but character 1.
    return Value(start + code_point_count(window.substr(0, pos)));
}

// The width argument of ljust, center and zfill, as the count of characters that a text of
// `length` characters is padded with. The padded text is bounded by the output limit.
std::size_t padding(Params& p, std::size_t length, std::string_view name) {
    if (p.size() == 0)
        p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` takes a width", p.line);
    auto width = to_int(p.in.need(p.at(0), p.line));
    if (!width) p.in.raise(width.error(), p.line);
    // A width that is negative or already reached needs no padding. It also guarantees that the
    // subtraction at the end does not go below zero.
    if (*width <= static_cast<Int>(length)) return 0;
    // Tested before any padding is built, so a huge width fails without the memory being claimed.
    if (*width > static_cast<Int>(p.in.environment().settings().limits.max_output))
        p.in.raise(ErrorKind::limit_exceeded, "result too large", p.line);
    return static_cast<std::size_t>(*width) - length;
}

// The fill character of ljust and center: one character, a space when none is given.
std::string fill_character(Params& p, std::string_view name) {
    if (p.size() < 2) return " ";
    std::string c = text_arg(p, 1, name);
    // Counts characters, not bytes, so a fill such as `é` is accepted.
    if (code_point_count(c) != 1)
        p.in.raise(ErrorKind::invalid_operation, "the fill character must be exactly one character long",
                   p.line);
    return c;
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// ljust, rjust and center.
Value padded(Params& p, const std::string& s, std::string_view name) {
    std::size_t length = code_point_count(s);
    std::size_t margin = padding(p, length, name);
    std::string fill = fill_character(p, name);
    p.done(2);
    if (name == "ljust") return Value(s + repeated(fill, margin));
    if (name == "rjust") return Value(repeated(fill, margin) + s);
    // Python's split of an odd margin: the extra character goes left when the width is odd.
    std::size_t width = length + margin;
    // For `ab` in width 5 the margin is 3 and both are odd, so 2 go left and 1 right. For `abc` in
    // width 6 the margin is 3 but the width even, so 1 goes left and 2 right.
    std::size_t left = margin / 2 + (margin & width & 1);
    return Value(repeated(fill, left) + s + repeated(fill, margin - left));
}

// zfill: zeros in front, after the sign.
Value zero_filled(Params& p, const std::string& s) {
    // The sign counts towards the width: `-5` to width 4 needs two zeros and gives `-005`.
    std::size_t zeros = padding(p, code_point_count(s), "zfill");
    p.done(1);
    bool signed_text = !s.empty() && (s[0] == '+' || s[0] == '-');
    std::string out = signed_text ? s.substr(0, 1) : std::string();
    out += std::string(zeros, '0');
    out += signed_text ? std::string_view(s).substr(1) : std::string_view(s);
    return Value(std::move(out));
}

// partition: the text before the first separator, the separator and the rest; the whole text
// and two empty ones when there is no separator. rpartition splits at the last separator, and
// without one gives two empty texts and the whole text.
Value partitioned(Params& p, const std::string& s, std::string_view name) {
    std::string sep = text_arg(p, 0, name);
    p.done(1);
    if (sep.empty()) p.in.raise(ErrorKind::invalid_operation, "empty separator", p.line);
    bool from_right = name == "rpartition";
    // The direction matters only when the separator occurs more than once: `a.b.c` splits at the
    // first dot into `a` and `b.c`, or at the last into `a.b` and `c`.
    std::size_t at = from_right ? s.rfind(sep) : s.find(sep);
    if (at == std::string::npos)
        return from_right ? Value(List{Value(""), Value(""), Value(s)})
                          : Value(List{Value(s), Value(""), Value("")});
    return Value(List{Value(s.substr(0, at)), Value(sep), Value(s.substr(at + sep.size()))});
}

// startswith and endswith: whether the text, or its characters from start to end, begins or ends
// with the argument, or with one of a list of them.
Value affix_test(Params& p, const std::string& s, std::string_view name) {
    if (p.size() == 0)
        p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` takes a prefix", p.line);
    std::size_t length = code_point_count(s);
    Int raw_start = 0;
    std::size_t start = position(p, 1, "start", length, 0, &raw_start);
    std::size_t end = position(p, 2, "end", length, length);
    // A single value becomes a list of one, so the loop below serves both forms. An empty list
    // matches nothing.
    List options = p.at(0).is_list() ? p.at(0).as_list() : List{p.at(0)};
    p.done(3);
    // A start past the end matches nothing, not even the empty text.
    if (raw_start > static_cast<Int>(length) || end < start) return Value(false);
    std::string_view window = characters(s, start, end);
    for (const Value& o : options) {
        std::string t = p.in.text(o, p.line);
        if (name == "startswith" ? window.starts_with(t) : window.ends_with(t)) return Value(true);
    }
    return Value(false);
}

// removeprefix and removesuffix: the text without the argument at its start or end, where it is.
Value without_affix(Params& p, const std::string& s, std::string_view name) {
    std::string t = text_arg(p, 0, name);
    p.done(1);
    // Takes off one occurrence at most: `aab` without the prefix `a` is `ab`.
    if (name == "removeprefix") return Value(s.starts_with(t) ? s.substr(t.size()) : s);
    return Value(s.ends_with(t) ? s.substr(0, s.size() - t.size()) : s);
}

// expandtabs: each tab as the spaces to the next column that is a multiple of the tab size,
// columns counted in characters from the last line break. The text is bounded by the output
// limit.
Value tabs_expanded(Params& p, const std::string& s) {
    Value size_v = p.get(0, "tabsize", Value(8));
    p.done(1);
    auto tab_size = to_int(p.in.need(size_v, p.line));
    if (!tab_size) p.in.raise(tab_size.error(), p.line);
    const std::size_t limit = p.in.environment().settings().limits.max_output;
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        // Moves `i` past the character, so `start` to `i` is its bytes, copied as they are, while
        // the column grows by one.
        char32_t c = next_code_point(s, i);
        if (c != U'\t') {
            out.append(s, start, i - start);
            column = c == U'\n' || c == U'\r' ? 0 : column + 1;
            continue;
        }
        // A size of zero or less drops the tab and leaves the column alone. It also keeps zero
        // away from the remainder below.
        if (*tab_size <= 0) continue;
        // Tested only when a tab is met, so a text without tabs accepts any size. Past this point
        // the cast to an unsigned size is exact.
        if (*tab_size > static_cast<Int>(limit))
            p.in.raise(ErrorKind::limit_exceeded, "result too large", p.line);
        auto size = static_cast<std::size_t>(*tab_size);
        // After `ab` with size 8 the column is 2 and the tab becomes 6 spaces. At column 8 the
        // remainder is 0, so a tab is a full 8 and never empty.
        std::size_t spaces = size - column % size;
        if (out.size() + spaces > limit) p.in.raise(ErrorKind::limit_exceeded, "result too large", p.line);
        out.append(spaces, ' ');
        column += spaces;
    }
    return Value(std::move(out));
}

// Picks the method by comparing names in turn, and a name that matches none falls through to
// `unknown`. `s` refers into the receiver, which must stay alive throughout the call.
Result<Value> string_method(Params& p, const Value& receiver, std::string_view name) {
    const std::string& s = receiver.as_string();
    auto fixed = [&](std::string r) {
        p.done(0);
        return Result<Value>(Value(std::move(r)));
    };
    if (name == "lower") return fixed(to_lower(s));
    if (name == "upper") return fixed(to_upper(s));
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
        Value chars_v = p.get(0, "chars", Value::none());
        p.done(1);
        std::optional<std::string> chars;
        // Without an argument, or with none, `chars` stays unset, which is distinct from an empty
        // set of characters.
        if (!chars_v.is_none() && !chars_v.is_undefined()) chars = p.in.text(chars_v, p.line);
        Strip sides = name == "strip" ? Strip::both : name == "lstrip" ? Strip::left : Strip::right;
        return Value(std::string(strip(s, chars, sides)));
    }
    if (name == "split") return Value(split(p, s, false));
    if (name == "rsplit") return Value(split(p, s, true));
    if (name == "splitlines") {
        bool keep = p.size() ? p.in.test(p.at(0), p.line) : false;
        // The flag may come by position or by name, and the named one wins when both are given.
        if (auto k = p.args().take("keepends")) keep = p.in.test(*k, p.line);
        p.done(1);
        List out;
        for (const TextLine& line : text_lines(s))
            out.emplace_back(s.substr(line.begin, (keep ? line.next : line.end) - line.begin));
        return Value(std::move(out));
    }
    if (name == "replace") {
        std::string old = text_arg(p, 0, name), repl = text_arg(p, 1, name);
        // A count that is left out or not convertible is passed on as -1.
        Int count = p.size() > 2 ? to_int(p.at(2)).value_or(-1) : -1;
        p.done(3);
        return Value(replace_text(s, old, repl, count));
    }
    if (name == "startswith" || name == "endswith") return affix_test(p, s, name);
    if (name == "removeprefix" || name == "removesuffix") return without_affix(p, s, name);
    if (name == "join") {
        if (p.size() != 1) p.in.raise(ErrorKind::missing_argument, "`join()` takes one list", p.line);
        List items = p.in.iterate(p.at(0), p.line);
        p.done(1);
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The receiver is the separator and goes between items only, so one item gives its own
            // text and an empty list an empty text.
            if (i) out += s;
            out += p.in.text(items[i], p.line);
        }
        return Value(std::move(out));
    }
    if (name == "find" || name == "count" || name == "index" || name == "rfind" || name == "rindex")
        return Value(find_text(p, s, name));
    if (name == "ljust" || name == "rjust" || name == "center") return padded(p, s, name);
    if (name == "zfill") return zero_filled(p, s);
    if (name == "expandtabs") return tabs_expanded(p, s);
    if (name == "partition" || name == "rpartition") return partitioned(p, s, name);
    if (name == "capitalize") return fixed(capitalize(s));
    if (name == "title") return fixed(title_case(s));
    if (name == "casefold") return fixed(case_folded(s));
    if (name == "swapcase") return fixed(swap_case(s));
    auto test = [&](bool b) {
        p.done(0);
        return Result<Value>(Value(b));
    };
    if (name == "isdigit") return test(all_chars(s, is_digit));
    if (name == "isalpha") return test(all_chars(s, is_alpha));
    if (name == "isalnum") return test(all_chars(s, is_alnum));
    if (name == "isspace") return test(all_chars(s, is_space));
    if (name == "islower") return test(is_lower_text(s));
    if (name == "isupper") return test(is_upper_text(s));
    if (name == "istitle") return test(is_title_text(s));
    if (name == "isnumeric") return test(all_chars(s, is_numeric));
    if (name == "isdecimal") return test(all_chars(s, is_decimal));
    if (name == "format") {
        // `format` has no fixed number of arguments, so it takes them all where the other methods
        // close with a count.
        p.args().take_all();
        return Value(brace_format(p.in, s, p.args(), p.line));
    }
    return unknown();
}

Result<Value> map_method(Params& p, const Map& m, std::string_view name) {
    if (name == "keys" || name == "values" || name == "items") {
        p.done(0);
        List out;
        // The three methods share one walk, so keys, values and items come in the same order and
        // match up by position.
        for (const auto& [k, v] : m.entries()) {
            if (name == "keys")
                out.push_back(k);
            else if (name == "values")
                out.push_back(v);
            else
                out.emplace_back(List{k, v});
        }
        return Value(std::move(out));
    }
    if (name == "get") {
        if (p.size() == 0)
            p.in.raise(ErrorKind::missing_argument, "`get()` takes a key and an optional default", p.line);
        Value fallback = p.get(1, "default", Value::none());
        p.done(2);
        // The pointer tells a missing key from a stored none: a key that holds none gives that
        // none, and the default is used only when the key is absent.
        if (const Value* v = m.find(p.in.need(p.at(0), p.line))) return *v;
        return fallback;
    }
    return unknown();
}

Result<Value> list_method(Params& p, const List& l, std::string_view name) {
    if (name == "index" || name == "count") {
        if (p.size() != 1)
            p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` takes one value", p.line);
        p.done(1);
        const Value& x = p.at(0);
        Int n = 0;
        // One loop serves both methods: `index` returns at the first equal element, while `count`
        // goes on to the end.
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (!equal(l[i], x)) continue;
            if (name == "index") return Value(i);
            ++n;
        }
        // Reached by `index` only when no element was equal; `count` gives 0 in that case.
        if (name == "index")
            p.in.raise(ErrorKind::invalid_operation, "`index()`: the value is not in the list", p.line);
        return Value(n);
    }
    return unknown();
}

}  // namespace

Result<Value> call_builtin_method(State& state, const Value& receiver, std::string_view name,
                                  Arguments& args) {
    // Other kinds of values have no methods here, so they are turned away before their arguments
    // are looked at.
    if (!receiver.is_string() && !receiver.is_map() && !receiver.is_list()) return unknown();
    Params p(state, args, name);
    // The methods report errors by throwing from deep inside their argument handling. This is
    // where a `Failure` becomes an error result, so a method called outside this block would let
    // it escape. Other exceptions pass through.
    try {
        if (receiver.is_string()) return string_method(p, receiver, name);
        if (receiver.is_map()) return map_method(p, receiver.as_map(), name);
        return list_method(p, receiver.as_list(), name);
    } catch (Failure& f) {
        return std::unexpected(std::move(f.error));
    }
}

}  // namespace jinja
