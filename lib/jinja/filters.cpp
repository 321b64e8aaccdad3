// The built-in filters.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lib/jinja/builtins.h"
#include "lib/jinja/format.h"
#include "lib/jinja/item_keys.h"
#include "lib/jinja/number_text.h"
#include "lib/jinja/object.h"
#include "lib/jinja/quoted.h"
#include "lib/jinja/unicode.h"

namespace jinja {

// Implements the built-in template filters and registers them in an Environment. register_filters
// hands each table entry to add_builtin_filter, which wraps the function in a
// BuiltinFilterCallable; a call then builds a Params, in which position 0 is the filtered value
// and the filter's own arguments follow. A filter reads its parameters by position or keyword and
// returns a Value, while a writer appends its text straight to an output string. Helpers such as
// subject_items and the attribute readers may return references into a local of the caller, so
// that local has to live as long as the result is used.
std::string replace_text(const std::string& s, const std::string& old, const std::string& repl, Int count) {
    std::string out;
    append_replaced(out, s, old, repl, count);
    return out;
}

// Appends to what `out` already holds and never clears it, so callers can build output piece by
// piece. A negative `count` means no limit, and 0 copies `s` unchanged.
void append_replaced(std::string& out, std::string_view s, std::string_view old, std::string_view repl,
                     Int count) {
    Int done = 0;
    if (old.empty()) {
        // Python puts the replacement between every two characters and at both ends.
        auto chars = split_code_points(s);
        // The loop runs one step past the last character so that the closing replacement is
        // written too. With "ab" and "-" it gives "-a-b-"; with a count of 2 the last step adds
        // nothing and the result is "-a-b".
        for (std::size_t i = 0; i <= chars.size(); ++i) {
            if (count < 0 || done < count) {
                out += repl;
                ++done;
            }
            if (i < chars.size()) out += chars[i];
        }
        // An empty `old` must not reach the search loop below: it would match at `pos` without
        // moving it forward, so an unlimited count would never end.
        return;
    }
    if (old.size() == 1 && repl.size() == 1 && count < 0) {
        // One character for another, as in `replace('-', '_')`: a copy changed in place.
        const std::size_t start = out.size();
        // Only the part from `start` on is changed, because text appended earlier may hold the
        // same character and must stay as it is.
        out += s;
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), old[0], repl[0]);
        return;
    }
    std::size_t pos = 0;
    while (count < 0 || done < count) {
        std::size_t hit = s.find(old, pos);
        if (hit == std::string_view::npos) break;
        out.append(s, pos, hit - pos);
        out += repl;
        // The search goes on after the match in `s`, so matches don't overlap and inserted text is
        // never searched. Replacing "aa" by "b" in "aaa" finds one match at 0, moves `pos` to 2
        // and ends as "ba".
        pos = hit + old.size();
        ++done;
    }
    out.append(s, pos);
}

// Says whether `s` is long enough to be cut, counting code points and not bytes. The leeway spares
// texts just over the limit: with length 255 and leeway 5, a text of 260 characters stays whole
// and one of 261 is cut.
bool truncates(Interp& in, std::string_view s, const Truncation& t, std::uint32_t line) {
    Int end_length = static_cast<Int>(code_point_count(t.end));
    // A limit too small to hold even the end marker is refused whatever the text is. This also
    // keeps `t.length - end_length` in append_truncated from going negative.
    if (t.length < end_length)
        in.raise(ErrorKind::invalid_operation,
                 "expected length >= " + std::to_string(static_cast<long long>(end_length)), line);
    return static_cast<Int>(code_point_count(s)) > t.length + t.leeway;
}

// Appends `s` as it is or its head followed by the end marker, so that the result has at most
// `t.length` characters. The head is taken first and then shortened to a whole word unless
// `killwords` is set.
void append_truncated(Interp& in, std::string& out, std::string_view s, const Truncation& t,
                      std::uint32_t line) {
    if (!truncates(in, s, t, line)) {
        out += s;
        return;
    }
    Int end_length = static_cast<Int>(code_point_count(t.end));
    // The marker's characters come out of the limit, and byte_offset turns the character count
    // into a place in the UTF-8 bytes. For "red green blue" with length 10, leeway 0 and "...",
    // the head is the first 7 characters, "red gre".
    std::string_view head = s.substr(0, byte_offset(s, static_cast<std::size_t>(t.length - end_length)));
    if (!t.killwords) {
        // Dropping the last, perhaps broken, word means cutting at the last space: "red gre"
        // becomes "red" and the result is "red...". A head without a space is kept whole, since
        // there is no better place to cut.
        auto space = head.rfind(' ');
        if (space != std::string_view::npos) head = head.substr(0, space);
    }
    out += head;
    out += t.end;
}

// Runs one text filter on a string without making a Value for its result. The cases call the same
// helpers as the filter functions below, so a change to a filter's text handling belongs in the
// helper, where both paths get it.
void append_text_step(Interp& in, std::string& out, const TextStep& step, std::string_view text) {
    switch (step.kind) {
        case TextStep::Kind::lower:
            append_lower(out, text);
            return;
        case TextStep::Kind::upper:
            append_upper(out, text);
            return;
        case TextStep::Kind::title:
            out += title_words(text);
            return;
        case TextStep::Kind::trim:
            out += strip(text);
            return;
        case TextStep::Kind::replace:
            // A step carries no count, so each match is replaced.
            append_replaced(out, text, step.from, step.to, -1);
            return;
        case TextStep::Kind::truncate:
            // The step's fields are reused here: `from` holds the end marker, not a text to search
            // for. The line of the filter serves only the error that truncates may raise.
            append_truncated(in, out, text, {step.length, step.killwords, step.from, step.leeway},
                             step.filter->line);
            return;
    }
}

// The Params made here lasts for just this call and refers to `args`, so a filter's result must
// not keep references into it.
Result<Value> BuiltinFilterCallable::call(State& state, Arguments& args) const {
    Params p(state, args, name_);
    return fn_(p);
}

// Wraps a plain function as a callable and stores it under `name`. `writer` may be null, as it is
// for table entries that give none; such a filter has only its function returning a Value.
void add_builtin_filter(Environment& env, std::string name, BuiltinFilter fn, BuiltinWriter writer) {
    // The callable gets `name` before the next line moves it away, so these two statements can't
    // change places.
    auto filter = std::make_shared<const BuiltinFilterCallable>(name, fn, writer);
    env.set_filter(std::move(name), std::move(filter));
}

// Without an Arguments object there are no keywords, only the array of values. The static empty
// vector lets both cases return a reference that outlives the call.
const std::vector<std::pair<std::string, Value>>& Params::keywords() const {
    static const std::vector<std::pair<std::string, Value>> none;
    return args_ ? args_->keywords() : none;
}

// Gives the Arguments behind the parameters, building it on first use when the Params was made
// from a bare array of value pointers. The values are copied in their order, and later calls
// return the same object.
Arguments& Params::args() {
    if (!args_) {
        std::vector<Value> positional;
        positional.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) positional.push_back(*values_[i]);
        args_ = &made_.emplace(std::move(positional));
        // From here on `args_` is the one source of the values. It points at `made_` inside this
        // very object, so a Params can't be copied or moved freely after this.
        values_ = nullptr;
    }
    return *args_;
}

// The filtered value, which must be defined in strict mode.
const Value& subject(Params& p) { return p.in.need(p.at(0), p.line); }

// Gives the items of the filtered value without copying when it is already a list. Anything else
// is iterated into `held`, and the result then refers to `held`, which is why callers declare it
// first and keep it until they are done with the items.
const List& subject_items(Params& p, List& held) {
    const Value& v = subject(p);
    if (v.is_list()) return v.as_list();
    held = p.in.iterate(v, p.line);
    return held;
}

std::string subject_text(Params& p) { return p.in.text(p.at(0), p.line); }

// Copies out the key and value pairs of a map, or of an object that presents itself as a map. The
// result is empty, not an error, for other values, so that each caller can raise its own message.
// Callers own the entries and may sort them or move from them.
std::optional<std::vector<Map::Entry>> map_entries(Params& p, const Value& v) {
    if (v.is_map()) return v.as_map().entries();
    if (!v.is_object() || v.as_object()->repr() != ObjectKind::map) return std::nullopt;
    std::vector<Map::Entry> entries;
    for (Value& key : p.in.iterate(v, p.line)) {
        // The value has to be fetched before the key is moved into the entry on the next line.
        Value value = p.in.get_item(v, key, p.line);
        entries.emplace_back(std::move(key), std::move(value));
    }
    return entries;
}

// Makes a text result that keeps the safe mark of the filtered value. It looks at position 0 only,
// so text that came in through other arguments has no say in the mark.
Value text_result(Params& p, std::string s) {
    return p.at(0).is_safe() ? Value::safe(std::move(s)) : Value(std::move(s));
}

// Reads an integer parameter by position first, then by keyword. The fallback covers only a
// parameter that wasn't given: one given as undefined goes to `need`, and one that to_int can't
// convert raises its error.
Int int_param(Params& p, std::size_t i, std::string_view name, Int fallback) {
    // The value is read where it is, and a fallback needs no value made.
    std::optional<Value> keyword;
    // The keyword is taken only when the position is absent, so a parameter given both ways leaves
    // its keyword untaken.
    if (i >= p.size() && !(keyword = p.take_keyword(name))) return fallback;
    const Value& v = p.in.need(keyword ? *keyword : p.at(i), p.line);
    if (v.is_integer()) return v.as_integer();
    auto r = to_int(v);
    if (!r) p.in.raise(r.error(), p.line);
    return *r;
}

// Any value can serve as a flag, since it is tested for truth as in a template condition. The
// fallback applies only when neither the position nor the keyword was given.
bool bool_param(Params& p, std::size_t i, std::string_view name, bool fallback) {
    if (i < p.size()) return p.in.test(p.at(i), p.line);
    if (auto keyword = p.take_keyword(name)) return p.in.test(*keyword, p.line);
    return fallback;
}

// Treats a parameter that is missing, undefined or none alike, as not given. Callers add their
// default with `value_or`, or pass the empty result on to attribute_reader to mean the item
// itself.
std::optional<std::string> text_param(Params& p, std::size_t i, std::string_view name) {
    Value v = p.get(i, name);
    if (v.is_undefined() || v.is_none()) return std::nullopt;
    return p.in.text(v, p.line);
}

namespace {

// Whether a word holds a byte from 'A' to 'Z' or one of 0x80 and above.
bool word_may_fold(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // With the high bits cleared each byte is at most 0x7F, so the sum below reaches at most 0xBE
    // and the difference is at least 0x5B. No byte carries into or borrows from its neighbour,
    // which lets one word do the work of eight separate tests.
    std::uint64_t low7 = w & ~highs;
    // Each byte's high bit: set where the low seven bits are above '@', and where below '['.
    std::uint64_t above = low7 + ones * (0x80 - 'A');
    std::uint64_t below = ones * (0x80 + 'Z') - low7;
    // A byte counts when both bits are set or when it was 0x80 or above in `w`. For 'M' (0x4D) the
    // two are 0x8C and 0x8D, both with the high bit; for 'm' (0x6D) they are 0xAC and 0x6D, so the
    // second rules it out.
    return ((w | (above & below)) & highs) != 0;
}

// Whether a text may change when its letter case is dropped: most keys are lower-case ASCII.
// Read a word at a time; the last word may overlap the one before, which asks nothing new.
bool may_fold(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    using detail::load_word;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (word_may_fold(load_word<std::uint64_t>(p + i))) return true;
        // Covers the tail that the loop left over. For 11 bytes the loop reads bytes 0 to 7 and
        // this reads 3 to 10; for a multiple of 8 it repeats the last word, which does no harm.
        return word_may_fold(load_word<std::uint64_t>(p + n - 8));
    }
    // Lengths from 4 to 7 are read as two halves that may overlap: for 5 bytes, bytes 0 to 3 and 1
    // to 4. Neither load goes outside the text.
    if (n >= 4)
        return word_may_fold(load_word<std::uint32_t>(p) | std::uint64_t(load_word<std::uint32_t>(p + n - 4))
                                                               << 32);
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] & 0x80)) return true;
    return false;
}

// A string key compared without letter case; most keys stay the value they are.
Value caseless_key(const Value& k) {
    // Other kinds of value are their own key. may_fold may answer yes for a text that lower-casing
    // leaves as it is, which costs only a needless copy; a no has to be certain, because the text
    // is then used unchanged.
    if (!k.is_string() || !may_fold(k.as_string())) return k;
    return Value(to_lower(k.as_string()));
}

// The sort key of `sort`, `min`, `max`, `unique`: strings without letter case unless asked.
Value sort_key(Interp& in, const Value& v, AttributeReader* attribute, bool case_sensitive,
               std::uint32_t line) {
    // The attribute may be read into this local, so the key is returned by value and not as a
    // reference.
    Value scratch;
    const Value& k = attribute ? attribute->read(in, v, scratch, line) : v;
    return case_sensitive ? k : caseless_key(k);
}

// No path gives no reader, which the callers take to mean that the item itself is the key or
// value.
std::optional<AttributeReader> attribute_reader(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return AttributeReader(*path);
}

Value f_abs(Params& p) {
    const Value& v = subject(p);
    p.done(1);
    if (v.is_integer()) {
        Int i = v.as_integer();
        // The smallest integer has no positive counterpart in two's complement, so negating it
        // would overflow. It is refused before the negation below.
        if (i == std::numeric_limits<Int>::min())
            p.in.raise(ErrorKind::invalid_operation, "integer overflow", p.line);
        return Value(i < 0 ? -i : i);
    }
    if (v.is_float()) return Value(std::fabs(v.as_float()));
    p.in.raise(ErrorKind::invalid_operation,
               "bad operand type for abs(): '" + std::string(v.kind_name()) + "'", p.line);
}

Value f_attr(Params& p) {
    Value name = p.get(1, "name");
    p.done(2);
    return p.in.get_attr(subject(p), p.in.text(name, p.line), p.line);
}

// Does the work of both `batch` and `slice`. Batching fills rows of `n` items one after another;
// slicing makes exactly `n` parts whose sizes differ by at most one before any filling.
Value batch_or_slice(Params& p, bool slice) {
    List held;
    const List& items = subject_items(p, held);
    Int n = int_param(p, 1, slice ? "slices" : "linecount", 1);
    Value fill = p.get(2, "fill_with", Value::none());
    p.done(3);
    // This check has to come before the division by `count` in the slice branch, and a row size of
    // 0 would never be reached in the batch branch.
    if (n <= 0) p.in.raise(ErrorKind::invalid_operation, "count must be positive", p.line);
    List out;
    if (!slice) {
        List row;
        for (const Value& v : items) {
            row.push_back(v);
            // The exchange leaves `row` empty for the next batch, so a full row is stored at once
            // and only an incomplete one is left after the loop.
            if (static_cast<Int>(row.size()) == n) out.emplace_back(std::exchange(row, {}));
        }
        // Only the last row can be short. Five items in rows of 3 give rows of 3 and 2, and a fill
        // value brings the second one to 3; with no items at all there is no row to fill.
        if (!row.empty()) {
            if (!fill.is_none())
                while (static_cast<Int>(row.size()) < n) row.push_back(fill);
            out.emplace_back(std::move(row));
        }
        return Value(std::move(out));
    }
    std::size_t count = static_cast<std::size_t>(n);
    // The first `extra` parts get one item more. Seven items in 3 slices give `per` 2 and `extra`
    // 1, so the ranges are 0 to 3, 3 to 5 and 5 to 7, with the ends excluded.
    std::size_t per = items.size() / count, extra = items.size() % count, offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = offset + i * per + std::min(i, extra);
        std::size_t end = start + per + (i < extra ? 1 : 0);
        List part(items.begin() + static_cast<long>(start), items.begin() + static_cast<long>(end));
        // Parts after the first `extra` ones are one item short, so a single fill value evens them
        // out. When the items divide evenly, `extra` is 0 and nothing is added.
        if (!fill.is_none() && i >= extra && extra) part.push_back(fill);
        out.emplace_back(std::move(part));
    }
    return Value(std::move(out));
}

Value f_batch(Params& p) { return batch_or_slice(p, false); }
Value f_slice(Params& p) { return batch_or_slice(p, true); }

Value f_capitalize(Params& p) {
    std::string s = subject_text(p);
    p.done(1);
    return text_result(p, capitalize(s));
}

Value f_center(Params& p) {
    std::string s = subject_text(p);
    Int width = int_param(p, 1, "width", 80);
    p.done(2);
    Int len = static_cast<Int>(code_point_count(s));
    if (width <= len) return text_result(p, s);
    Int total = width - len;
    // Python's str.center puts the extra space on the right when the string's length is even.
    Int left = total / 2 + (total & width & 1);
    return text_result(p, std::string(static_cast<std::size_t>(left), ' ') + s +
                              std::string(static_cast<std::size_t>(total - left), ' '));
}

Value f_default(Params& p) {
    const Value& v = p.at(0);
    // The empty text of no fallback given is made only when it is the answer.
    std::optional<Value> keyword = p.size() > 1 ? std::nullopt : p.take_keyword("default_value");
    bool boolean = bool_param(p, 2, "boolean", false);
    p.done(3);
    // A defined value stands unless `boolean` is set, when one that tests false gives way to the
    // fallback as well. The undefined check comes first, so an undefined value is never tested.
    if (!v.is_undefined() && !(boolean && !p.in.test(v, p.line))) return v;
    if (p.size() > 1) return p.at(1);
    return keyword ? std::move(*keyword) : Value("");
}

Value f_dictsort(Params& p) {
    const Value& v = subject(p);
    bool case_sensitive = bool_param(p, 1, "case_sensitive", false);
    std::string by = text_param(p, 2, "by").value_or("key");
    bool reverse = bool_param(p, 3, "reverse", false);
    p.done(4);
    auto found = map_entries(p, v);
    if (!found)
        p.in.raise(ErrorKind::invalid_operation, "dictsort expects a map, got " + std::string(v.kind_name()),
                   p.line);
    std::vector<Map::Entry>& entries = *found;
    // Any `by` other than "value" sorts by key.
    std::size_t pos = by == "value" ? 1 : 0;
    // The entries are a copy owned here, so sorting them leaves the map alone. Keys are folded
    // anew in each comparison.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        const Value& x = pos ? a.second : a.first;
        const Value& y = pos ? b.second : b.first;
        auto c = p.in.ordered(sort_key(p.in, x, nullptr, case_sensitive, p.line),
                              sort_key(p.in, y, nullptr, case_sensitive, p.line), p.line);
        // Reversing swaps the direction of a strict comparison, so entries that compare equal keep
        // their order either way.
        return reverse ? c > 0 : c < 0;
    });
    List out;
    for (auto& [k, val] : entries) out.emplace_back(List{k, val});
    return Value(std::move(out));
}

Value f_escape(Params& p) {
    const Value& v = subject(p);
    p.done(1);
    // Text already marked safe is passed through, so escaping twice has the effect of escaping
    // once.
    if (v.is_safe()) return v;
    std::string out;
    escape_html(out, p.in.text(v, p.line));
    return Value::safe(std::move(out));
}

// Unlike f_escape it never looks at the safe mark: it takes the plain text, so text escaped
// earlier is escaped again.
Value f_forceescape(Params& p) {
    std::string s = subject_text(p);
    p.done(1);
    std::string out;
    escape_html(out, s);
    return Value::safe(std::move(out));
}

Value f_first(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    p.done(1);
    // An empty sequence is no error here: the template gets an undefined value whose message
    // explains why, and which `default` can then replace.
    if (items.empty()) return Value::undefined("no first item, sequence was empty.");
    return items.front();
}

Value f_last(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    p.done(1);
    if (items.empty()) return Value::undefined("no last item, sequence was empty.");
    return items.back();
}

Value f_float(Params& p) {
    const Value& v = subject(p);
    Value fallback = p.get(1, "default", Value(0.0));
    p.done(2);
    // A boolean is turned into 0.0 or 1.0 by hand; numbers convert through `as_double`.
    if (v.is_number() || v.is_bool()) return Value(v.is_bool() ? double(v.as_bool()) : v.as_double());
    // A text that doesn't read as a float falls through to the fallback, as do values of other
    // kinds. The fallback is returned as given and isn't turned into a float.
    if (v.is_string())
        if (auto d = read_float_text(v.as_string())) return Value(*d);
    return fallback;
}

// A text is read as a whole number in the base, else as a float that is cut to its whole part
// ("42.23" gives 42), else it gives the default.
Value f_int(Params& p) {
    const Value& v = subject(p);
    Value fallback = p.get(1, "default", Value(0));
    Int base = int_param(p, 2, "base", 10);
    p.done(3);
    if (v.is_integer()) return v;
    if (v.is_bool()) return Value(Int(v.as_bool()));
    std::optional<double> f;
    if (v.is_float()) f = v.as_float();
    if (v.is_string()) {
        // The base matters only here. Text that fails as a whole number is tried as a float next,
        // and that reading doesn't use the base.
        if (auto i = read_int_text(v.as_string(), base)) return Value(*i);
        f = read_float_text(v.as_string());
    }
    // The limits are checked before the cast, because casting a NaN, an infinity or a float too
    // large for the integer type is undefined. The cast itself cuts towards zero, so -42.9 gives
    // -42.
    if (!f || !std::isfinite(*f) || std::fabs(*f) > 1e38) return fallback;
    return Value(static_cast<Int>(*f));
}

// Formats with either positional values, as in "%s", or named ones, as in "%(name)s", but never
// both. Position 0 is the format text itself, so the values start at 1.
Value f_format(Params& p) {
    std::string text;
    const std::string& fmt = p.in.text(p.at(0), text, p.line);
    const auto& keywords = p.keywords();
    p.take_all_keywords();
    List args;
    args.reserve(p.size() - 1);
    for (std::size_t i = 1; i < p.size(); ++i) args.push_back(p.at(i));
    if (keywords.empty()) return Value(percent_format(p.in, fmt, args, nullptr, p.line));
    if (!args.empty())
        p.in.raise(ErrorKind::invalid_operation,
                   "can't handle positional and keyword arguments at the same time", p.line);
    Map named;
    for (const auto& [k, v] : keywords) named.set(Value(k), v);
    Value map(std::move(named));
    // The named values go in twice, as the single positional argument and as the map for lookups
    // by name. `map` stays a local until the call returns, because the pointer refers into it.
    return Value(percent_format(p.in, fmt, List{map}, &map.as_map(), p.line));
}

// `{{ "%5.1f"|format(x) }}`: the positional values formatted straight into the output.
void write_format(Params& p, std::string& out) {
    const Value* values[3];
    // Keywords or more than three values take the general route through f_format, so the small
    // array can't overflow and the rules on mixed arguments live in one place.
    if (!p.keywords().empty() || p.size() - 1 > std::size(values)) {
        out += f_format(p).as_string();
        return;
    }
    std::string text;
    const std::string& fmt = p.in.text(p.at(0), text, p.line);
    // Pointers into the parameters are enough, since they are used only before this function
    // returns.
    for (std::size_t i = 1; i < p.size(); ++i) values[i - 1] = &p.at(i);
    append_percent_format(out, p.in, fmt, values, p.size() - 1, p.line);
}

Value f_indent(Params& p) {
    std::string s = subject_text(p);
    Value width = p.get(1, "width", Value(4));
    bool first = bool_param(p, 2, "first", false);
    bool blank = bool_param(p, 3, "blank", false);
    p.done(4);
    // The indented text is bounded by the output limit, as `s * n` is: no render could use more.
    std::size_t most = p.in.environment().settings().limits.max_output;
    auto too_large = [&] { p.in.raise(ErrorKind::limit_exceeded, "result too large", p.line); };
    Int spaces = width.is_string() ? 0 : std::max<Int>(0, to_int(width).value_or(4));
    // Checked before the padding is built, so a huge width raises an error and doesn't first
    // allocate that many spaces.
    if (spaces > static_cast<Int>(most)) too_large();
    // A string width is the padding itself, used as it is for each level. Otherwise the width
    // counts spaces: negative numbers give none, and a value that isn't convertible counts as 4.
    std::string pad =
        width.is_string() ? width.as_string() : std::string(static_cast<std::size_t>(spaces), ' ');
    // The lines are those of the text with a line break added, as Jinja splits them; they are
    // joined with LF whatever broke them.
    s += '\n';
    std::string out;
    std::vector<TextLine> lines = text_lines(s);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = std::string_view(s).substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (i) out += '\n';
        // The first line follows `first` alone, and later lines are padded unless they are empty
        // and `blank` is off. "a", an empty line and "b" with width 2 become "a", an empty line
        // and "  b".
        if (i == 0 ? first : blank || !line.empty()) out += pad;
        out += line;
        // Tested after each line, so a long padding over many lines stops soon after it passes the
        // limit and not at the end.
        if (out.size() > most) too_large();
    }
    return text_result(p, std::move(out));
}

Value f_items(Params& p) {
    const Value& v = p.at(0);
    p.done(1);
    // Returned before `need` is called, so an undefined value gives no pairs even in strict mode.
    if (v.is_undefined()) return Value(List{});
    p.in.need(v, p.line);
    auto entries = map_entries(p, v);
    if (!entries) p.in.raise(ErrorKind::invalid_operation, "can only get item pairs from a mapping", p.line);
    List out;
    for (auto& [k, val] : *entries) out.emplace_back(List{std::move(k), std::move(val)});
    return Value(std::move(out));
}

// Joins the texts of the items, or of one attribute of each. The separator is written before each
// item but the first, so no items give an empty text and one item gives no separator.
Value f_join(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    std::string sep = text_param(p, 1, "d").value_or("");
    auto attribute = attribute_reader(text_param(p, 2, "attribute"));
    p.done(3);
    std::string out;
    bool safe = true;
    Value scratch;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        // `v` may refer to `scratch`, which the next read overwrites, so its text has to be added
        // within the same pass.
        const Value& v = attribute ? attribute->read(p.in, items[i], scratch, p.line) : items[i];
        safe = safe && v.is_safe();
        out += p.in.text(v, p.line);
    }
    return Value(std::move(out));
}

Value f_length(Params& p) {
    const Value& v = p.at(0);
    p.done(1);
    if (v.is_undefined()) {
        // In strict mode this raises; otherwise an undefined value has length 0.
        p.in.need(v, p.line);
        return Value(0);
    }
    p.in.need(v, p.line);
    switch (v.kind()) {
        case ValueKind::string:
            // Text is measured in code points, so a letter of several UTF-8 bytes counts once.
            return Value(code_point_count(v.as_string()));
        case ValueKind::list:
            return Value(v.as_list().size());
        case ValueKind::map:
            return Value(v.as_map().size());
        case ValueKind::object:
            // An object may have no known length; it then falls out of the switch to the error
            // below, like numbers and other kinds without one.
            if (auto n = v.as_object()->length()) return Value(*n);
            break;
        default:
            break;
    }
    p.in.raise(ErrorKind::invalid_operation,
               "object of type '" + std::string(v.kind_name()) + "' has no len()", p.line);
}

Value f_list(Params& p) {
    const Value& v = subject(p);
    if (!v.is_list()) {
        List items = p.in.iterate(v, p.line);
        p.done(1);
        return Value(std::move(items));
    }
    p.done(1);
    // A list cannot change, so it serves as its own copy.
    return v;
}

// Does the work for f_lower too, which passes an empty string as `out`. The text is read into
// `scratch` only as needed and referred to otherwise.
void write_lower(Params& p, std::string& out) {
    std::string scratch;
    const std::string& s = p.in.text(p.at(0), scratch, p.line);
    p.done(1);
    append_lower(out, s);
}

void write_upper(Params& p, std::string& out) {
    std::string scratch;
    const std::string& s = p.in.text(p.at(0), scratch, p.line);
    p.done(1);
    append_upper(out, s);
}

Value f_lower(Params& p) {
    std::string s;
    write_lower(p, s);
    return text_result(p, std::move(s));
}

Value f_upper(Params& p) {
    std::string s;
    write_upper(p, s);
    return text_result(p, std::move(s));
}

// `map`, `select`, `reject`, `selectattr`, `rejectattr` apply a filter or a test to each item.
Value call_named(Params& p, const Callable* fn, const Value& item, std::size_t from) {
    // The item becomes the first argument, followed by the parameters from `from` on. In
    // `select('divisibleby', 3)` the test's name is at 1 and `from` is 2, so the test receives the
    // item and 3.
    std::vector<Value> pos{item};
    for (std::size_t i = from; i < p.size(); ++i) pos.push_back(p.at(i));
    std::vector<std::pair<std::string, Value>> kw;
    // The names `attribute` and `default` belong to `map` itself and are not passed on; other
    // keywords reach the called filter or test unchanged.
    for (const auto& k : p.keywords())
        if (k.first != "attribute" && k.first != "default") kw.push_back(k);
    Arguments a(std::move(pos), std::move(kw));
    a.take_all();
    return p.in.unwrap(fn->call(p.in, a), p.line);
}

// Works in one of two ways: with the `attribute` keyword it reads that attribute from each item,
// and without it, position 1 names a filter that is called on each item.
Value f_map(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    List out;
    if (auto attribute = p.take_keyword("attribute")) {
        AttributeReader reader(p.in.text(*attribute, p.line));
        auto fallback = p.take_keyword("default");
        p.done(1);
        out.reserve(items.size());
        Value scratch;
        for (const Value& v : items) {
            const Value& r = reader.read(p.in, v, scratch, p.line);
            // The fallback replaces only an undefined result; an attribute that exists with the
            // value none is kept.
            out.push_back(r.is_undefined() && fallback ? *fallback : r);
        }
        return Value(std::move(out));
    }
    // Position 0 is the list, so a filter name needs at least two parameters.
    if (p.size() < 2) p.in.raise(ErrorKind::missing_argument, "map requires a filter argument", p.line);
    std::string name = p.in.text(p.at(1), p.line);
    const Callable* fn = p.in.environment().find_filter(name);
    if (!fn) p.in.raise(ErrorKind::invalid_operation, "no filter named '" + name + "'", p.line);
    p.take_all_keywords();
    for (const Value& v : items) out.push_back(call_named(p, fn, v, 2));
    return Value(std::move(out));
}

// Serves all four selecting filters: `keep` is the outcome an item must have to stay, and
// `by_attribute` shifts the parameters by one, since position 1 is then the attribute's path.
Value select_items(Params& p, bool keep, bool by_attribute) {
    List held;
    const List& items = subject_items(p, held);
    std::size_t next = 1;
    std::optional<AttributeReader> attribute;
    if (by_attribute) {
        if (p.size() < 2) p.in.raise(ErrorKind::missing_argument, "missing attribute", p.line);
        attribute.emplace(p.in.text(p.at(1), p.line));
        next = 2;
    }
    const Callable* test = nullptr;
    // Without a test name the value is judged by its own truth, so `select` alone drops items such
    // as 0 and the empty text.
    if (p.size() > next) {
        std::string name = p.in.text(p.at(next), p.line);
        test = p.in.environment().find_test(name);
        if (!test) p.in.raise(ErrorKind::invalid_operation, "no test named '" + name + "'", p.line);
    }
    p.take_all_keywords();
    List out;
    Value scratch;
    for (const Value& v : items) {
        // Only the test looks at the attribute; the item pushed below is always the whole one.
        const Value& x = attribute ? attribute->read(p.in, v, scratch, p.line) : v;
        bool r = test ? p.in.test(call_named(p, test, x, next + 1), p.line) : p.in.test(x, p.line);
        if (r == keep) out.push_back(v);
    }
    return Value(std::move(out));
}

Value f_select(Params& p) { return select_items(p, true, false); }
Value f_reject(Params& p) { return select_items(p, false, false); }
Value f_selectattr(Params& p) { return select_items(p, true, true); }
Value f_rejectattr(Params& p) { return select_items(p, false, true); }

// Finds the item with the largest or smallest key in one pass and returns the item, not its key.
// The best key is kept beside its position, so each item's key is made just once.
Value min_max(Params& p, bool want_max) {
    List held;
    const List& items = subject_items(p, held);
    bool case_sensitive = bool_param(p, 1, "case_sensitive", false);
    auto attribute = attribute_reader(text_param(p, 2, "attribute"));
    p.done(3);
    if (items.empty())
        return Value::undefined(std::string("no ") + (want_max ? "largest" : "smallest") +
                                " item, sequence was empty.");
    std::size_t best = 0;
    AttributeReader* reader = attribute ? &*attribute : nullptr;
    Value best_key = sort_key(p.in, items[0], reader, case_sensitive, p.line);
    for (std::size_t i = 1; i < items.size(); ++i) {
        Value key = sort_key(p.in, items[i], reader, case_sensitive, p.line);
        auto c = p.in.ordered(key, best_key, p.line);
        // The comparison is strict, so the first of several equal items wins for both `max` and
        // `min`.
        if (want_max ? c > 0 : c < 0) {
            best = i;
            best_key = std::move(key);
        }
    }
    return items[best];
}

Value f_max(Params& p) { return min_max(p, true); }
Value f_min(Params& p) { return min_max(p, false); }

// The parameters of `replace`, read where they are: it runs once per cell in generated SQL.
struct ReplaceParams {
    explicit ReplaceParams(Params& p)
        : s(p.in.text(p.at(0), s_text, p.line)),
          old(p.in.text(p.param(1, "old", old_held), old_text, p.line)),
          repl(p.in.text(p.param(2, "new", repl_held), repl_text, p.line)) {
        const Value& count_v = p.param(3, "count", count_held, Value::none());
        p.done(4);
        // No count, or one that can't be converted, means -1, which append_replaced takes as no
        // limit.
        count = count_v.is_none() ? -1 : to_int(count_v).value_or(-1);
    }
    // These buffers have to stay declared above the references. Members are set up in the order of
    // declaration, and the constructor fills a buffer and binds a reference to it in one step.
    std::string s_text, old_text, repl_text;
    Value old_held, repl_held, count_held;
    // Each reference is bound to a text held elsewhere or to one of the buffers above, so a copy
    // of this struct would still refer to the buffers of the first one.
    const std::string& s;
    const std::string& old;
    const std::string& repl;
    Int count = -1;
};

void write_replace(Params& p, std::string& out) {
    // The common `x|replace('a', 'b')` of texts, read as they are.
    if (p.size() == 3 && p.at(0).is_string() && p.at(1).is_string() && p.at(2).is_string() &&
        p.keywords().empty()) {
        // Needs no ReplaceParams: with exactly three positional texts and no keywords, there is no
        // count to read and nothing to convert.
        append_replaced(out, p.at(0).as_string(), p.at(1).as_string(), p.at(2).as_string(), -1);
        return;
    }
    ReplaceParams r(p);
    append_replaced(out, r.s, r.old, r.repl, r.count);
}

Value f_replace(Params& p) {
    ReplaceParams r(p);
    // Mostly nothing to replace in a cell: the text stays the value it was.
    if (p.at(0).is_string() && !r.old.empty() && (r.count == 0 || r.s.find(r.old) == std::string::npos))
        return p.at(0);
    return text_result(p, replace_text(r.s, r.old, r.repl, r.count));
}

Value f_reverse(Params& p) {
    const Value& v = subject(p);
    p.done(1);
    if (v.is_string()) {
        // Text is turned round by code points, since reversing the bytes would break characters of
        // more than one byte.
        auto chars = split_code_points(v.as_string());
        std::string out;
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
        return Value(std::move(out));
    }
    List items = p.in.iterate(v, p.line);
    std::reverse(items.begin(), items.end());
    return Value(std::move(items));
}

// Python's round(i, digits) of an integer: unchanged unless digits is negative, then to a
// multiple of 10^-digits with halves to even.
Value round_integer(Interp& in, Int x, Int digits, std::uint32_t line) {
    if (digits >= 0) return Value(x);
    // Ten to the power of 38 is the largest unit the loop below builds; beyond that the result is
    // 0.
    if (digits < -38) return Value(0);
    Int unit = 1;
    for (Int k = 0; k < -digits; ++k) unit *= 10;
    Int q = x / unit, r = x % unit;
    // C++ division cuts towards zero, so this moves to the floor and leaves `r` from 0 to `unit` -
    // 1. For -25 and unit 10, q = -2 and r = -5 become -3 and 5.
    if (r < 0) {
        --q;
        r += unit;
    }
    // Comparing `r` with `unit - r` asks whether r is over half without doubling it, which could
    // overflow for a large unit. For 25 the tie leaves the even q at 2, giving 20; for 35 the odd
    // 3 goes up, giving 40; for -25 it goes from -3 to -2, giving -20.
    if (r > unit - r || (r == unit - r && q % 2 != 0)) ++q;
    Int result = 0;
    // Rounding up can pass the largest integer although `x` itself fits.
    if (__builtin_mul_overflow(q, unit, &result))
        in.raise(ErrorKind::invalid_operation, "integer overflow", line);
    return Value(result);
}

// Python's round(x, digits) of a float: the exact binary value rounded half to even at that
// decimal place. printf rounds exactly for places after the point; places before it are
// rounded here on the exact digits of the integer part.
double round_float(double x, Int digits) {
    // NaN and the infinities have no digits to round. Neighbouring doubles are never closer than
    // about 4.9e-324, so rounding after more than 400 places can't reach another one.
    if (!std::isfinite(x) || digits > 400) return x;
    // A number with no more decimals than asked for is itself: x * 10^digits (10^digits exact
    // up to 10^22) is then a whole number, computed without rounding.
    if (digits >= 0 && digits <= 22) {
        double scale = 1;
        for (Int i = 0; i < digits; ++i) scale *= 10;
        double scaled = x * scale;
        // The fma finds what the multiplication lost. 2.5 at one place gives exactly 25 and is
        // returned as it is; 0.1 times 10 gives 1.0 but leaves a tiny remainder, since 0.1 isn't
        // stored exactly, so it goes on to the real rounding.
        if (std::isfinite(scaled) && scaled == std::trunc(scaled) && std::fma(x, scale, -scaled) == 0)
            return x;
    }
    if (digits >= 0 && digits <= 22) {
        // The decimal rounding of x, exact in 128 bits, divided by 10^digits: both are exact
        // doubles below 2^53 and 10^22, so the one rounding of the division is the correct one.
        if (auto scaled = rounded_scaled(x, static_cast<std::size_t>(digits));
            scaled && *scaled < (std::uint64_t(1) << 53)) {
            double scale = 1;
            for (Int i = 0; i < digits; ++i) scale *= 10;
            // `scaled` is an unsigned magnitude, so the sign is taken from `x`; this also keeps a
            // negative zero. With 267 and two places the result is 267 / 100 = 2.67.
            return std::copysign(static_cast<double>(*scaled) / scale, x);
        }
    }
    if (digits >= 0) {
        // from_chars reads back exactly as strtod does, without its locale.
        std::string fixed = printf_float(x, 'f', static_cast<std::size_t>(digits));
        double rounded = 0;
        std::from_chars(fixed.data(), fixed.data() + fixed.size(), rounded);
        return rounded;
    }
    double magnitude = std::fabs(x);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", std::trunc(magnitude));
    std::string whole = buf;
    // The digits in `buf` stop at the point, so the lost fraction is remembered here: 25.5 rounded
    // to tens is above the tie at 25, not on it.
    bool fraction = magnitude != std::trunc(magnitude);
    auto k = static_cast<std::size_t>(std::min<Int>(-digits, 400));
    // With more places than digits the value is under a tenth of the unit, so it rounds to zero:
    // 42 to thousands gives 0. Equal lengths go on, since 70 to hundreds still rounds up to 100.
    if (k > whole.size()) return std::copysign(0.0, x);
    // `head` holds the digits that stay and `tail` the ones rounded away. 1250 to hundreds splits
    // into "12" and "50", a tie with an even head, so it gives 1200; 1350 gives 1400.
    std::string head = whole.substr(0, whole.size() - k);
    std::string_view tail = std::string_view(whole).substr(whole.size() - k);
    bool above =
        tail[0] > '5' || (tail[0] == '5' && (fraction || tail.find_first_not_of('0', 1) != tail.npos));
    bool tie = tail[0] == '5' && !above;
    bool odd = !head.empty() && (head.back() - '0') % 2 != 0;
    if (above || (tie && odd)) {
        // Adds one to the decimal text from the right. 996 to tens has the head "99", whose nines
        // turn to zeros until none are left, so a leading 1 makes it "100" and the result is 1000.
        std::size_t i = head.size();
        while (i > 0 && head[i - 1] == '9') head[--i] = '0';
        if (i == 0)
            head.insert(head.begin(), '1');
        else
            ++head[i - 1];
    }
    // A tail as long as the number leaves no head, as for 50 to hundreds, where the tie stays at
    // 0.
    if (head.empty()) head = "0";
    return std::copysign(std::strtod((head + std::string(k, '0')).c_str(), nullptr), x);
}

// Jinja's round: "common" is Python's round(), halves to even on the exact value; "ceil" and
// "floor" scale, round and scale back, giving a float.
Value f_round(Params& p) {
    const Value& v = subject(p);
    Int precision = int_param(p, 1, "precision", 0);
    // `method` below is only a view, into `held`, `scratch` or a parameter, so both locals have to
    // live until the last comparison with it.
    Value held;
    const Value& given = p.param(2, "method", held);
    std::string scratch;
    const std::string_view method = given.is_undefined() || given.is_none()
                                        ? "common"
                                        : std::string_view(p.in.text(given, scratch, p.line));
    p.done(3);
    if (!v.is_number()) p.in.raise(ErrorKind::invalid_operation, "round expects a number", p.line);
    if (method == "common")
        return v.is_integer() ? round_integer(p.in, v.as_integer(), precision, p.line)
                              : Value(round_float(v.as_float(), precision));
    if (method != "ceil" && method != "floor")
        p.in.raise(ErrorKind::invalid_operation, "method must be common, ceil or floor", p.line);
    // An integer scaled up and back is itself, as a float.
    if (v.is_integer() && precision >= 0) return Value(v.as_double());
    double x = v.as_double();
    double scale = std::pow(10.0, static_cast<double>(precision));
    // For 2.31 at one place the product is about 23.1, so "ceil" gives 24 and then 2.4, and
    // "floor" gives 23 and then 2.3.
    double whole = method == "ceil" ? std::ceil(x * scale) : std::floor(x * scale);
    // Python's ceil and floor give integers, which have no negative zero.
    return Value((whole + 0.0) / scale);
}

Value f_safe(Params& p) {
    const Value& v = subject(p);
    p.done(1);
    if (v.is_safe()) return v;
    return Value::safe(p.in.text(v, p.line));
}

// How the keys of `sort` and `unique` treat undefined items of lists: a strict undefined value
// fails once it is compared, as Jinja's comparisons and hashes of it do.
UndefinedItems undefined_items(const Interp& in) {
    return in.strict() ? UndefinedItems::fail : UndefinedItems::equal_each_other;
}

// Python's order of two lists of keys: equal keys are passed over, the first pair that differs
// decides. Undefined keys equal each other only when undefined is lenient.
bool keys_less(Interp& in, const Value* a, const Value* b, std::size_t count, std::uint32_t line) {
    const UndefinedItems undefined = undefined_items(in);
    for (std::size_t i = 0; i < count; ++i) {
        const Value& x = a[i];
        const Value& y = b[i];
        if (x.is_undefined() || y.is_undefined()) {
            // In strict mode the first undefined key reached raises, and keys after a pair that
            // already decided are not looked at.
            if (in.strict()) in.raise_undefined(x.is_undefined() ? x : y, line);
            if (x.is_undefined() && y.is_undefined()) continue;
        } else {
            auto same = equal(x, y, undefined);
            if (!same) in.raise(std::move(same.error()), line);
            if (*same) continue;
        }
        return in.ordered(x, y, line, undefined) < 0;
    }
    // Lists that are equal throughout are not less than each other, which a sort needs of its
    // comparison and which keeps such items in their order.
    return false;
}

// Sorts in two phases: it first makes the keys of all items, then sorts positions by those keys.
// Reading and case folding thus happen once per item and key, however many comparisons follow.
Value f_sort(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    bool reverse = bool_param(p, 1, "reverse", false);
    bool case_sensitive = bool_param(p, 2, "case_sensitive", false);
    auto attribute = text_param(p, 3, "attribute");
    p.done(4);
    // `attribute` may name several keys, "age,name".
    std::vector<std::optional<std::string>> paths;
    if (!attribute) paths.emplace_back();
    for (std::size_t start = 0; attribute && start <= attribute->size();) {
        // Without another comma the end of the text stands in for it. For "age,name" the parts are
        // 0 to 3 and 4 to 8, then `start` is 9 and the loop ends; "age," gives an empty second
        // path, because `start` may equal the size.
        std::size_t comma = std::min(attribute->find(',', start), attribute->size());
        paths.emplace_back(attribute->substr(start, comma - start));
        start = comma + 1;
    }
    std::vector<std::optional<AttributeReader>> readers;
    for (const auto& path : paths) readers.push_back(attribute_reader(path));
    // The keys of item i are keys[i * width ...]; the positions are sorted, which moves no values.
    std::size_t width = paths.size();
    List keys;
    keys.reserve(items.size() * width);
    bool all_texts = true, all_integers = true;
    for (const Value& v : items)
        for (auto& reader : readers) {
            // Keys are added item by item, which is the layout that `keys[a * width]` relies on
            // further down.
            keys.push_back(sort_key(p.in, v, reader ? &*reader : nullptr, case_sensitive, p.line));
            all_texts = all_texts && keys.back().is_string();
            all_integers = all_integers && keys.back().is_integer();
        }
    std::vector<std::uint32_t> order(items.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // One text or integer key each, the common cases: texts order by their bytes and integers by
    // their values, without the general order.
    if (all_texts && width == 1) {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::string& x = keys[a].as_string();
            const std::string& y = keys[b].as_string();
            // Swapping the operands, and not turning the finished list round, keeps equal items in
            // their first order when reversed. Case was already dropped from the keys, so plain
            // byte order is enough.
            return reverse ? y < x : x < y;
        });
    } else if (all_integers && width == 1) {
        // The integers are copied out so that comparisons read a flat array and don't go through
        // Values.
        std::vector<Int> numbers(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) numbers[i] = keys[i].as_integer();
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return reverse ? numbers[b] < numbers[a] : numbers[a] < numbers[b];
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const Value* x = &keys[a * width];
            const Value* y = &keys[b * width];
            return reverse ? keys_less(p.in, y, x, width, p.line) : keys_less(p.in, x, y, width, p.line);
        });
    }
    List out;
    out.reserve(order.size());
    for (std::uint32_t i : order) out.push_back(items[i]);
    return Value(std::move(out));
}

Value f_string(Params& p) {
    const Value& v = subject(p);
    p.done(1);
    if (v.is_string()) return v;
    return Value(p.in.text(v, p.line));
}

// Adds the items, or one attribute of each, to `start`, which is also the answer for an empty
// sequence. The total stays an integer until the first float and is a float from then on: 1 and
// 2.5 go from 0 to 1 to 3.5.
Value f_sum(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    auto attribute = attribute_reader(text_param(p, 1, "attribute"));
    Value total = p.get(2, "start", Value(0));
    p.done(3);
    Value scratch;
    for (const Value& v : items) {
        const Value& x = attribute ? attribute->read(p.in, v, scratch, p.line) : v;
        p.in.need(x, p.line);
        if (!(x.is_number() || x.is_bool()) || !(total.is_number() || total.is_bool()))
            p.in.raise(ErrorKind::invalid_operation, "unsupported operand type(s) for +", p.line);
        if (x.is_float() || total.is_float())
            total = Value(total.as_double() + (x.is_bool() ? double(x.as_bool()) : x.as_double()));
        else {
            // Booleans count as 0 or 1. Integer sums are checked for overflow and raise an error.
            Int a = total.is_bool() ? Int(total.as_bool()) : total.as_integer();
            Int b = x.is_bool() ? Int(x.as_bool()) : x.as_integer();
            if (__builtin_add_overflow(a, b, &a))
                p.in.raise(ErrorKind::invalid_operation, "integer overflow", p.line);
            total = Value(a);
        }
    }
    return total;
}

Value f_title(Params& p) {
    std::string text;
    const std::string& s = p.in.text(p.at(0), text, p.line);
    p.done(1);
    return text_result(p, title_words(s));
}

// Writes one value and calls itself for nested ones. `level` counts visible nesting and sets the
// indentation, while `depth` counts calls and bounds the recursion; they differ because an object
// turned into a list or map adds a call but no nesting.
void json_value(Params& p, std::string& out, const Value& v, const std::string& indent, std::size_t level,
                std::size_t depth) {
    // Raises a template error long before deep nesting could use up the stack.
    if (depth > 200) p.in.raise(ErrorKind::limit_exceeded, "value nested too deeply for tojson", p.line);
    p.in.need(v, p.line);
    auto newline = [&](std::size_t l) {
        // An empty indent means one-line output, in which separators carry a space, as in "[1,
        // 2]". With an indent the line break takes the place of that space.
        if (indent.empty()) return;
        out += '\n';
        for (std::size_t i = 0; i < l; ++i) out += indent;
    };
    switch (v.kind()) {
        case ValueKind::none:
        case ValueKind::undefined:
            out += "null";
            return;
        case ValueKind::boolean:
            out += v.as_bool() ? "true" : "false";
            return;
        case ValueKind::integer:
            write_integer(out, v.as_integer());
            return;
        case ValueKind::floating: {
            double f = v.as_float();
            if (std::isnan(f))
                out += "NaN";
            else if (std::isinf(f))
                out += f < 0 ? "-Infinity" : "Infinity";
            else
                write_float(out, f);
            return;
        }
        case ValueKind::string:
            write_quoted(out, v.as_string(), Quoting::json);
            return;
        case ValueKind::list: {
            out += '[';
            const List& l = v.as_list();
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) out += indent.empty() ? ", " : ",";
                newline(level + 1);
                json_value(p, out, l[i], indent, level + 1, depth + 1);
            }
            // Skipped for an empty list, which stays "[]" even with an indent.
            if (!l.empty()) newline(level);
            out += ']';
            return;
        }
        case ValueKind::map: {
            // Keys come sorted, as Jinja's tojson sorts them.
            auto entries = v.as_map().entries();
            std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
                return p.in.ordered(a.first, b.first, p.line) < 0;
            });
            out += '{';
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i) out += indent.empty() ? ", " : ",";
                newline(level + 1);
                write_quoted(out, p.in.text(entries[i].first, p.line), Quoting::json);
                out += ": ";
                json_value(p, out, entries[i].second, indent, level + 1, depth + 1);
            }
            if (!entries.empty()) newline(level);
            out += '}';
            return;
        }
        case ValueKind::object: {
            const Object& o = *v.as_object();
            // A plain object has no items to list, so its text is written as a JSON string.
            if (o.repr() == ObjectKind::plain) {
                write_quoted(out, p.in.text(v, p.line), Quoting::json);
                return;
            }
            List items = p.in.iterate(v, p.line);
            if (o.repr() == ObjectKind::sequence) {
                // The object's items are put in a list and written by the list case, so brackets
                // and indentation come from one place. The level stays the same because the list
                // stands where the object stood.
                json_value(p, out, Value(std::move(items)), indent, level, depth + 1);
                return;
            }
            Map m;
            for (Value& k : items) {
                Value val = o.get_value(k).value_or(Value());
                m.set(std::move(k), std::move(val));
            }
            // The entries go through a Map, so an object's keys are sorted by the map case above.
            json_value(p, out, Value(std::move(m)), indent, level, depth + 1);
            return;
        }
        default:
            p.in.raise(ErrorKind::invalid_operation,
                       "value of type " + std::string(v.kind_name()) + " is not JSON serializable", p.line);
    }
}

Value f_tojson(Params& p) {
    Value v = p.at(0);
    Value indent_v = p.get(1, "indent", Value::none());
    p.done(2);
    std::string indent;
    // An integer counts spaces, held between 0 and 64; 0 and negative numbers leave the indent
    // empty and so give one line. A string is used as the indent itself, and other kinds are
    // ignored.
    if (indent_v.is_integer())
        indent.assign(static_cast<std::size_t>(std::clamp<Int>(indent_v.as_integer(), 0, 64)), ' ');
    else if (indent_v.is_string())
        indent = indent_v.as_string();
    std::string out;
    json_value(p, out, v, indent, 0, 0);
    return Value::safe(std::move(out));
}

Value f_trim(Params& p) {
    std::string text;
    const std::string& s = p.in.text(p.at(0), text, p.line);
    auto chars = text_param(p, 1, "chars");
    p.done(2);
    std::string_view kept = strip(s, chars);
    // A text with nothing to strip stays the value it was.
    if (kept.size() == s.size() && p.at(0).is_string()) return p.at(0);
    return text_result(p, std::string(kept));
}

Value f_truncate(Params& p) {
    std::string text;
    const std::string& s = p.in.text(p.at(0), text, p.line);
    Truncation t;
    t.length = int_param(p, 1, "length", 255);
    t.killwords = bool_param(p, 2, "killwords", false);
    std::string end = text_param(p, 3, "end").value_or("...");
    t.end = end;
    t.leeway = int_param(p, 4, "leeway", 5);
    p.done(5);
    // Mostly short enough: a plain text stays the value it was.
    if (!truncates(p.in, s, t, p.line)) return p.at(0).is_string() && !p.at(0).is_safe() ? p.at(0) : Value(s);
    std::string out;
    append_truncated(p.in, out, s, t, p.line);
    return Value(std::move(out));
}

// Walks lists and maps, keys included, and raises at the first undefined value found at any depth.
// f_unique calls it only in strict mode, and it doesn't look inside objects.
void need_items(Params& p, const Value& v) {
    if (v.is_list())
        for (const Value& item : v.as_list()) need_items(p, p.in.need(item, p.line));
    if (v.is_map())
        for (const auto& [key, item] : v.as_map().entries()) {
            need_items(p, p.in.need(key, p.line));
            need_items(p, p.in.need(item, p.line));
        }
}

Value f_unique(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    bool case_sensitive = bool_param(p, 1, "case_sensitive", false);
    auto attribute = attribute_reader(text_param(p, 2, "attribute"));
    p.done(3);
    // A text equals only texts, so texts are told apart by their bytes and the other keys by
    // the general equality. `kept` holds what the text views point to.
    List out, kept, others;
    out.reserve(items.size());
    TextKeys texts;
    Value scratch;
    // An item stays when its key hasn't been seen before, so the first of several equal ones is
    // kept and the order doesn't change. With the default folding, "Red" followed by "red" leaves
    // "Red".
    for (const Value& v : items) {
        const Value& k = attribute ? attribute->read(p.in, v, scratch, p.line) : v;
        // Jinja hashes the keys, which a strict undefined refuses, inside a list too.
        p.in.need(k, p.line);
        if (p.in.strict() && !k.is_string()) need_items(p, k);
        if (k.is_string()) {
            std::string_view text = k.as_string();
            if (!case_sensitive && may_fold(text)) {
                kept.emplace_back(to_lower(text));
                text = kept.back().as_string();
            } else if (&k == &scratch) {
                kept.push_back(k);
            }
            if (!texts.number(text).added) continue;
        } else {
            // Keys that aren't texts are compared with each one kept so far, so the time grows
            // with the square of the number of distinct keys.
            if (std::any_of(others.begin(), others.end(), [&](const Value& s) { return equal(s, k); }))
                continue;
            others.push_back(std::move(k));
        }
        out.push_back(v);
    }
    return Value(std::move(out));
}

Value f_wordcount(Params& p) {
    std::string s = subject_text(p);
    p.done(1);
    Int n = 0;
    bool in_word = false;
    // There is no step in the loop header because next_code_point moves `i` forward. A word is
    // counted at its first character, so "ab, cd" gives 2 and a text without word characters gives
    // 0.
    for (std::size_t i = 0; i < s.size();) {
        bool w = is_word_char(next_code_point(s, i));
        if (w && !in_word) ++n;
        in_word = w;
    }
    return Value(n);
}

// A group of `groupby`: its key as `grouper` and its items as `list`; unpacks as a pair.
class Group final : public Object {
  public:
    Group(Value grouper, List items) : grouper_(std::move(grouper)), list_(std::move(items)) {}
    ObjectKind repr() const override { return ObjectKind::sequence; }
    // The two values come in this order so that a loop can unpack a group as key and items,
    // matching the indexes 0 and 1 in get_value.
    Enumeration enumerate() const override { return Enumeration::snapshot({grouper_, list_}); }
    std::optional<Value> get_value(const Value& key) const override {
        if (key.is_integer()) {
            if (key.as_integer() == 0) return grouper_;
            if (key.as_integer() == 1) return list_;
            return std::nullopt;
        }
        // Names and indexes lead to the same two values; other keys give no value and no error.
        return key.is_string() ? get_value_by_name(key.as_string()) : std::nullopt;
    }
    std::optional<Value> get_value_by_name(std::string_view name) const override {
        if (name == "grouper") return grouper_;
        if (name == "list") return list_;
        return std::nullopt;
    }

  private:
    Value grouper_;
    Value list_;
};

// Each item with its key as shown (`grouper`) and, when case folding changed it, as compared.
struct Keyed {
    Value key;
    // Left empty when folding isn't needed, so most keys aren't stored twice.
    std::optional<Value> folded;
    // Points into the list being grouped, which has to outlive the Keyed entries; f_groupby keeps
    // it until the groups are made.
    const Value* item;
    const Value& compared() const { return folded ? *folded : key; }
};

// Groups by text keys in one pass: the items of each distinct key in their order, the groups
// ordered by key, which is what sorting the items stably and grouping equal neighbours gives.
Value text_groups(const std::vector<Keyed>& keyed) {
    TextKeys texts;
    struct Pending {
        // The position of the group's first item, whose key stands for the whole group, both in
        // the sort and as `grouper`.
        std::size_t first;
        std::size_t size = 0;
        List items;
    };
    std::vector<Pending> groups;
    // The group of each item is found first, so that each group's list is made at its size.
    std::vector<std::uint32_t> group_of(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        auto found = texts.number(keyed[i].compared().as_string());
        // A new key adds a group at the end, so this relies on new keys being numbered 0, 1, 2 and
        // so on; `found.number` is then the group's index.
        if (found.added) groups.push_back({i});
        ++groups[found.number].size;
        group_of[i] = static_cast<std::uint32_t>(found.number);
    }
    for (Pending& g : groups) g.items.reserve(g.size);
    // Items are visited in their first order, so they keep that order within each group.
    for (std::size_t i = 0; i < keyed.size(); ++i) groups[group_of[i]].items.push_back(*keyed[i].item);
    std::vector<std::uint32_t> order(groups.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The keys are distinct, so the order of the groups needs no stable sort.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keyed[groups[a].first].compared().as_string() < keyed[groups[b].first].compared().as_string();
    });
    List out;
    out.reserve(groups.size());
    for (std::uint32_t g : order)
        out.emplace_back(std::shared_ptr<const Object>(
            std::make_shared<Group>(keyed[groups[g].first].key, std::move(groups[g].items))));
    return Value(std::move(out));
}

// Reads each item's key once, then takes one of two ways: text_groups when all keys are texts, or
// a stable sort followed by gathering equal neighbours. Both give Group objects in key order.
Value f_groupby(Params& p) {
    List held;
    const List& items = subject_items(p, held);
    std::string attribute = p.in.text(p.get(1, "attribute"), p.line);
    Value fallback = p.get(2, "default");
    bool case_sensitive = bool_param(p, 3, "case_sensitive", false);
    p.done(4);
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    AttributeReader reader(attribute);
    Value scratch;
    bool all_texts = true;
    for (const Value& v : items) {
        // The key is copied because the next read overwrites `scratch` and because the key is
        // moved into `keyed` below.
        Value k = reader.read(p.in, v, scratch, p.line);
        // The fallback goes in before folding, so a fallback text is grouped without letter case
        // like any other key.
        if (k.is_undefined() && !fallback.is_undefined()) k = fallback;
        std::optional<Value> folded;
        if (!case_sensitive && k.is_string() && may_fold(k.as_string())) folded = caseless_key(k);
        all_texts = all_texts && k.is_string();
        keyed.push_back({std::move(k), std::move(folded), &v});
    }
    if (all_texts) return text_groups(keyed);
    // The positions are sorted, which moves no values.
    std::vector<std::uint32_t> order(keyed.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return p.in.ordered(keyed[a].compared(), keyed[b].compared(), p.line) < 0;
    });
    List out;
    for (std::size_t i = 0; i < order.size();) {
        const Keyed& first = keyed[order[i]];
        std::size_t j = i;
        List group;
        while (j < order.size() && equal(keyed[order[j]].compared(), first.compared()))
            group.push_back(*keyed[order[j++]].item);
        out.emplace_back(std::shared_ptr<const Object>(std::make_shared<Group>(first.key, std::move(group))));
        i = j;
    }
    return Value(std::move(out));
}

}  // namespace

void register_filters(Environment& env) {
    struct Entry {
        const char* name;
        BuiltinFilter fn;
        // Stays null for filters without a writer; `format`, `lower`, `replace` and `upper` have
        // one. A writer has to produce the same text as its function, since either may be used for
        // the same filter.
        BuiltinWriter writer = nullptr;
    };
    // Aliases are entries of their own that share a function: `d` with `default`, `e` with
    // `escape` and `count` with `length`. A new filter needs a line here to be found by name.
    static const Entry entries[] = {
        {"abs", f_abs},
        {"attr", f_attr},
        {"batch", f_batch},
        {"capitalize", f_capitalize},
        {"center", f_center},
        {"default", f_default},
        {"d", f_default},
        {"dictsort", f_dictsort},
        {"escape", f_escape},
        {"e", f_escape},
        {"first", f_first},
        {"float", f_float},
        {"forceescape", f_forceescape},
        {"format", f_format, write_format},
        {"groupby", f_groupby},
        {"indent", f_indent},
        {"int", f_int},
        {"items", f_items},
        {"join", f_join},
        {"last", f_last},
        {"length", f_length},
        {"count", f_length},
        {"list", f_list},
        {"lower", f_lower, write_lower},
        {"map", f_map},
        {"max", f_max},
        {"min", f_min},
        {"reject", f_reject},
        {"rejectattr", f_rejectattr},
        {"replace", f_replace, write_replace},
        {"reverse", f_reverse},
        {"round", f_round},
        {"safe", f_safe},
        {"select", f_select},
        {"selectattr", f_selectattr},
        {"slice", f_slice},
        {"sort", f_sort},
        {"string", f_string},
        {"sum", f_sum},
        {"title", f_title},
        {"tojson", f_tojson},
        {"trim", f_trim},
        {"truncate", f_truncate},
        {"unique", f_unique},
        {"upper", f_upper, write_upper},
        {"wordcount", f_wordcount},
    };
    for (const auto& e : entries) add_builtin_filter(env, e.name, e.fn, e.writer);
    register_text_filters(env);
}

}  // namespace jinja
