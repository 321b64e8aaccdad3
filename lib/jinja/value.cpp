/*
 * Implements the template value: a small handle that holds simple values itself and points to a
 * counted box for strings, lists, maps, objects, callables, errors and very large integers. Boxes
 * come from a list of free blocks that each thread keeps, and free_box returns them by kind. On
 * top of that stand equality, ordering, truth and the writing of values as text, which go into
 * lists and maps by recursion. Map finds its keys through the same equality, so a change there
 * also changes which keys are the same. Errors met on the way are returned in a Result, and an
 * error value passes on the error it carries.
 */
#include "lib/jinja/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include "lib/jinja/object.h"
#include "lib/jinja/quoted.h"

namespace jinja {

// The kind passed with a box must be the one under which free_box deletes that type of box; the
// two lists have to change together.
Value::Value(std::string s) : Value(ValueKind::string, new StringBox(std::move(s))) {}
Value::Value(List items) : Value(ValueKind::list, new ListBox(std::move(items))) {}
Value::Value(Map entries) : Value(ValueKind::map, new MapBox(std::move(entries))) {}
Value::Value(std::shared_ptr<const Object> object)
    : Value(ValueKind::object, new ObjectBox(std::move(object))) {}
Value::Value(std::shared_ptr<const Callable> callable)
    : Value(ValueKind::callable, new CallableBox(std::move(callable))) {}

namespace {

// Boxes are made and dropped at every step of a render: each thread keeps the blocks of dropped
// small ones for its next boxes instead of handing them back to malloc. Under the sanitizers every
// box has a block of its own, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kept_block_size = 0;
#else
// Every kept block has this size, so any of them fits any small box. With 0 no box is small enough
// and the list stays empty.
constexpr std::size_t kept_block_size = 48;
#endif
// A limit for each thread: 4096 blocks of 48 bytes are 192 KiB at most.
constexpr std::size_t most_kept_blocks = 4096;

// A linked list without nodes of its own: the first bytes of a free block hold the pointer to the
// next one, so a block must have room for a pointer.
struct KeptBlocks {
    void* head = nullptr;
    std::size_t count = 0;
    ~KeptBlocks() {
        while (head) {
            // Read before the block is freed, as the link lies inside it.
            void* next = *static_cast<void**>(head);
            ::operator delete(head);
            head = next;
        }
        count = most_kept_blocks;  // boxes dropped after this go back to malloc
    }
};
// No lock is needed, because a thread touches only its own list. A box dropped on another thread
// than the one that made it leaves its block with the thread that dropped it.
thread_local KeptBlocks kept_blocks;

}  // namespace

void* Value::Box::operator new(std::size_t size) {
    if (size > kept_block_size) return ::operator new(size);
    KeptBlocks& kept = kept_blocks;
    if (void* block = kept.head) {
        kept.head = *static_cast<void**>(block);
        --kept.count;
        return block;
    }
    // The full block size and not `size`: the block of a 24-byte box may later be handed out for
    // one of 48 bytes.
    return ::operator new(kept_block_size);
}

// The size decides whether the block may be kept, so it must be the one operator new was given.
// free_box sees to that by deleting each box as its own type.
void Value::Box::operator delete(void* block, std::size_t size) noexcept {
    KeptBlocks& kept = kept_blocks;
    if (size > kept_block_size || kept.count >= most_kept_blocks) {
        ::operator delete(block);
        return;
    }
    *static_cast<void**>(block) = kept.head;
    kept.head = block;
    ++kept.count;
}

// Integers that fit 64 bits lie in the handle and larger ones in a box: 2^63 - 1 is stored
// directly, 2^63 is boxed. Nothing is freed here, so the value must not hold a box yet.
void Value::set_integer(Int i) {
    if (i >= std::numeric_limits<std::int64_t>::min() && i <= std::numeric_limits<std::int64_t>::max()) {
        small_ = static_cast<std::int64_t>(i);
        return;
    }
    boxed_ = true;
    box_ = new IntBox(i);
}

// The kind must be the one the box was made with, since it alone picks the type to delete.
void Value::free_box(Box* box, ValueKind kind) noexcept {
    switch (kind) {
        case ValueKind::integer:
            delete static_cast<IntBox*>(box);
            return;
        // An undefined value has a box just when it carries a hint, and that box is a string's.
        case ValueKind::undefined:
        case ValueKind::string:
            delete static_cast<StringBox*>(box);
            return;
        case ValueKind::list:
            delete static_cast<ListBox*>(box);
            return;
        case ValueKind::map:
            delete static_cast<MapBox*>(box);
            return;
        case ValueKind::object:
            delete static_cast<ObjectBox*>(box);
            return;
        case ValueKind::callable:
            delete static_cast<CallableBox*>(box);
            return;
        case ValueKind::error:
            delete static_cast<ErrorBox*>(box);
            return;
        // The other kinds keep their value in the handle and have no box.
        default:
            return;
    }
}

void Value::wrong_kind() { throw std::bad_variant_access(); }

// Without a hint there is no box, and undefined_hint answers with an empty view.
Value Value::undefined(std::string hint) {
    if (hint.empty()) return Value();
    return Value(ValueKind::undefined, new StringBox(std::move(hint)));
}

Value Value::safe(std::string s) {
    Value v(std::move(s));
    v.safe_ = true;
    return v;
}

Value Value::error(Error e) { return Value(ValueKind::error, new ErrorBox(std::move(e))); }

// Saves a copy when a string grows piece by piece. False means that nothing was changed and the
// caller has to build a new string: the value isn't a string, is marked safe, or shares its box
// with another handle, which would see the text change.
bool Value::append_in_place(std::string_view tail) {
    if (kind_ != ValueKind::string || safe_ || box_->refs.load(std::memory_order_acquire) != 1) return false;
    // No other handle sees the string.
    static_cast<StringBox*>(box_)->text.append(tail);
    return true;
}

const std::type_info& Value::object_type() const { return typeid(*as_object()); }

// The view points into the box and is good only as long as the box lives.
std::string_view Value::undefined_hint() const {
    expect(ValueKind::undefined);
    return boxed_ ? std::string_view(static_cast<const StringBox*>(box_)->text) : std::string_view();
}

// The names go into error messages such as that of unorderable. Integers and floats share one
// name, and an object is named by how it presents itself.
std::string_view Value::kind_name() const {
    switch (kind()) {
        case ValueKind::undefined:
            return "undefined";
        case ValueKind::none:
            return "none";
        case ValueKind::boolean:
            return "bool";
        case ValueKind::integer:
        case ValueKind::floating:
            return "number";
        case ValueKind::string:
            return "string";
        case ValueKind::list:
            return "sequence";
        case ValueKind::map:
            return "map";
        case ValueKind::object:
            switch (as_object()->repr()) {
                case ObjectKind::plain:
                    return "plain object";
                case ObjectKind::map:
                    return "map";
                case ObjectKind::sequence:
                    return "sequence";
            }
            return "map";
        case ValueKind::callable:
            return "callable";
        case ValueKind::error:
            return "error";
    }
    return "value";
}

// Entries go through `set`, so a repeated key leaves one entry, at its first place and with its
// last value: a:1, b:2, a:3 becomes a:3, b:2.
Map::Map(std::vector<Entry> entries) {
    entries_.reserve(entries.size());
    for (auto& [k, v] : entries) set(std::move(k), std::move(v));
}

// Keys are the same when `equal` says so, which holds for 1, 1.0 and true. The key stored first
// stays: setting 1 and then true leaves the key 1 with the second value.
void Map::set(Value key, Value value) {
    for (auto& entry : entries_) {
        if (equal(entry.first, key)) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into the map's own entries, so it mustn't be used after the map has changed.
const Value* Map::find_other(const Value& key) const {
    for (const auto& entry : entries_)
        if (equal(entry.first, key)) return &entry.second;
    return nullptr;
}

// Looks up text without making a Value for it. Keys of other kinds are passed over, as none of
// them equals a string.
const Value* Map::find(std::string_view key) const {
    for (const auto& entry : entries_)
        if (entry.first.is_string() && same_key(entry.first.as_string(), key)) return &entry.second;
    return nullptr;
}

// `position` is the index of the entry in insertion order. It is written only on a hit and keeps
// its old content on a miss.
const Value* Map::find_counting(std::string_view key, std::size_t& position) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (entry.first.is_string() && same_key(entry.first.as_string(), key)) {
            position = i;
            return &entry.second;
        }
    }
    return nullptr;
}

namespace {

bool is_true_of_object(const Object& o) { return o.is_true(); }

// As in Python, a boolean is the integer 0 or 1 when compared with numbers.
bool is_numeric(const Value& v) { return v.is_number() || v.is_bool(); }

// For values that passed is_numeric: a boolean becomes 0 or 1, a number stays as it is.
Value as_number(const Value& v) { return v.is_bool() ? Value(Int(v.as_bool())) : v; }

std::weak_ordering compare_numbers(const Value& a, const Value& b) {
    // Two integers are compared exactly, at their full width. With a float on either side both are
    // compared as doubles.
    if (a.is_integer() && b.is_integer()) return a.as_integer() <=> b.as_integer();
    double x = a.as_double(), y = b.as_double();
    if (x < y) return std::weak_ordering::less;
    if (x > y) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

bool sequence_equal_object(const List& list, const Object& o) {
    Enumeration e = o.enumerate();
    // An object that can't be enumerated equals no list, not even an empty one.
    if (e.form == Enumeration::Form::not_enumerable) return false;
    auto items = enumerated_values(o, std::move(e));
    if (items.size() != list.size()) return false;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!equal(list[i], items[i])) return false;
    return true;
}

bool map_equal_object(const Map& map, const Object& o) {
    auto keys = enumerated_values(o, o.enumerate());
    // With equal sizes it is enough to look up each key of the object in the map. The order of the
    // keys doesn't matter.
    if (keys.size() != map.size()) return false;
    for (const Value& k : keys) {
        const Value* mine = map.find(k);
        auto theirs = o.get_value(k);
        if (!mine || !theirs || !equal(*mine, *theirs)) return false;
    }
    return true;
}

std::unexpected<Error> undefined_error(const Value& undefined) {
    std::string_view hint = undefined.undefined_hint();
    return fail(ErrorKind::undefined_value, hint.empty() ? std::string() : std::string(hint));
}

// `equal`; with `met`, an undefined value compared stops the comparison and is pointed to there.
bool equal_items(const Value& a, const Value& b, const Value** met) {
    // Once `*met` is set, false means "stopped" and not "different", so callers that pass `met`
    // look at it before they use the answer. The pointer leads into the values compared and lives
    // no longer than they do.
    if (met && (a.is_undefined() || b.is_undefined())) [[unlikely]] {
        *met = a.is_undefined() ? &a : &b;
        return false;
    }
    // Only the text counts: a string marked safe equals a plain one with the same characters.
    if (a.is_string() && b.is_string()) return a.as_string() == b.as_string();
    if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
    // `true == 1`, `1 in [true]`, and the key 1 found by true.
    if (a.is_bool() != b.is_bool() && is_numeric(a) && is_numeric(b))
        return compare_numbers(as_number(a), as_number(b)) == 0;
    // This has to come before the test for equal kinds, because a sequence object can equal a list
    // and a map object a map.
    if (a.is_object() || b.is_object()) {
        if (a.is_object() && b.is_object()) return objects_equal(*a.as_object(), *b.as_object());
        const Value& o = a.is_object() ? a : b;
        const Value& other = a.is_object() ? b : a;
        ObjectKind kind = o.as_object()->repr();
        if (kind == ObjectKind::sequence && other.is_list())
            return sequence_equal_object(other.as_list(), *o.as_object());
        if (kind == ObjectKind::map && other.is_map())
            return map_equal_object(other.as_map(), *o.as_object());
        return false;
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::undefined:
        case ValueKind::none:
            return true;
        case ValueKind::boolean:
            return a.as_bool() == b.as_bool();
        case ValueKind::string:
            return a.as_string() == b.as_string();
        case ValueKind::list: {
            const List& x = a.as_list();
            const List& y = b.as_list();
            // A list equals itself without a look at its items. With `met` they still have to be
            // walked, as one of them may be undefined.
            if (&x == &y && !met) return true;
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!equal_items(x[i], y[i], met)) return false;
            return true;
        }
        case ValueKind::map: {
            const Map& x = a.as_map();
            const Map& y = b.as_map();
            // Same size and every key of one found in the other make the maps equal, in whatever
            // order their entries stand.
            if (x.size() != y.size()) return false;
            for (const auto& [k, v] : x.entries()) {
                const Value* w = y.find(k);
                if (!w || !equal_items(v, *w, met)) return false;
            }
            return true;
        }
        case ValueKind::callable:
            return a.as_callable() == b.as_callable();
        // Numbers and objects were settled above, which leaves errors: an error value equals
        // nothing, itself included.
        default:
            return false;
    }
}

}  // namespace

bool equal(const Value& a, const Value& b) { return equal_items(a, b, nullptr); }

Result<bool> equal(const Value& a, const Value& b, UndefinedItems undefined) {
    if (undefined == UndefinedItems::equal_each_other) return equal(a, b);
    const Value* met = nullptr;
    bool same = equal_items(a, b, &met);
    // Looked at first, because `same` is also false when the comparison stopped at an undefined
    // value.
    if (met) return undefined_error(*met);
    return same;
}

namespace {

// Explains why two values have no order, the likeliest root cause first: an undefined value, then
// an error that one of them carries, and only then the mismatch of their kinds.
std::unexpected<Error> unorderable(const Value& a, const Value& b) {
    const Value& undefined = a.is_undefined() ? a : b;
    if (undefined.is_undefined()) return undefined_error(undefined);
    if (a.is_error()) return std::unexpected(a.as_error());
    if (b.is_error()) return std::unexpected(b.as_error());
    return fail(ErrorKind::invalid_operation, "'<' not supported between instances of '" +
                                                  std::string(a.kind_name()) + "' and '" +
                                                  std::string(b.kind_name()) + "'");
}

// Python's order of sequences: at the first pair of items that differ, the order of that pair.
Result<std::weak_ordering> order_items(const std::vector<Value>& x, const std::vector<Value>& y,
                                       UndefinedItems undefined) {
    const Value* met = nullptr;
    // Left null when undefined items equal each other, which makes equal_items compare them like
    // any others.
    const Value** seen = undefined == UndefinedItems::fail ? &met : nullptr;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // The first pair that differs decides and the rest isn't looked at: [1, 2, 9] comes before
        // [1, 3] because 2 is less than 3.
        if (equal_items(x[i], y[i], seen)) continue;
        if (met) return undefined_error(*met);
        return order(x[i], y[i], undefined);
    }
    // All shared positions are equal, so the shorter sequence comes first: [1, 2] before [1, 2,
    // 0].
    return x.size() <=> y.size();
}

}  // namespace

// A list is returned in place and not copied, while the items of a sequence object are put into
// `scratch`. The result may therefore point into either, and both must outlive it. Null means that
// the value isn't a sequence that can be enumerated.
const List* sequence_items(const Value& v, List& scratch) {
    if (v.is_list()) return &v.as_list();
    if (!v.is_object() || v.as_object()->repr() != ObjectKind::sequence) return nullptr;
    const Object& o = *v.as_object();
    Enumeration e = o.enumerate();
    if (e.form == Enumeration::Form::not_enumerable) return nullptr;
    scratch = enumerated_values(o, std::move(e));
    return &scratch;
}

Result<std::weak_ordering> order(const Value& a, const Value& b, UndefinedItems undefined) {
    if (is_numeric(a) && is_numeric(b)) return compare_numbers(as_number(a), as_number(b));
    // Bytes are compared, which for UTF-8 gives the order of the code points.
    if (a.is_string() && b.is_string()) return a.as_string().compare(b.as_string()) <=> 0;
    // An object may decline to compare. The two can then still be ordered item by item below, if
    // both are sequences.
    if (a.is_object() && b.is_object())
        if (auto c = a.as_object()->compare(*b.as_object())) return *c;
    std::vector<Value> scratch_a, scratch_b;
    const auto* x = sequence_items(a, scratch_a);
    // `b` is enumerated only when `a` turned out to be a sequence, as otherwise its items would be
    // of no use.
    const auto* y = x ? sequence_items(b, scratch_b) : nullptr;
    if (x && y) return order_items(*x, *y, undefined);
    return unorderable(a, b);
}

// Empty texts and containers, zero, none and undefined are false. An object answers for itself,
// and an error value is neither true nor false but gives back its error.
Result<bool> truth(const Value& v) {
    switch (v.kind()) {
        case ValueKind::undefined:
        case ValueKind::none:
            return false;
        case ValueKind::boolean:
            return v.as_bool();
        case ValueKind::integer:
            return v.as_integer() != 0;
        case ValueKind::floating:
            return v.as_float() != 0.0;
        case ValueKind::string:
            return !v.as_string().empty();
        case ValueKind::list:
            return !v.as_list().empty();
        case ValueKind::map:
            return !v.as_map().empty();
        case ValueKind::object:
            return is_true_of_object(*v.as_object());
        case ValueKind::callable:
            return true;
        case ValueKind::error:
            return std::unexpected(v.as_error());
    }
    return false;
}

void write_integer(std::string& out, Int i) {
    // Mostly a 64-bit number, whose digits need no 128-bit division.
    if (i >= std::numeric_limits<std::int64_t>::min() && i <= std::numeric_limits<std::int64_t>::max()) {
        char small[24];
        auto res = std::to_chars(small, small + sizeof small, static_cast<std::int64_t>(i));
        out.append(small, res.ptr);
        return;
    }
    // A 128-bit integer has at most 39 digits and a sign. The digits are made from the last to the
    // first, so the buffer fills from its end.
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = end;
    bool negative = i < 0;
    // The negation is done on the unsigned type, because the least 128-bit integer has no positive
    // counterpart in the signed one.
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(i)
                                   : static_cast<unsigned __int128>(i);
    do {
        *--p = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u);
    if (negative) *--p = '-';
    out.append(p, end);
}

// Python's repr of a float: the shortest digits that read back the same, in fixed notation
// when the exponent lies in [-4, 16), otherwise in scientific notation.
namespace {

// Most floats of a report have a few decimals (1.5, 12.25). For those below 2^30 and with at
// most six decimals, the integer m/10^k of least k that reads back as the float is its shortest
// form: a quotient of exact numbers rounds as the reading of its digits does, and ten to the
// minus six is more than a float's spacing there, so no other m of that k reads back too.
bool write_short_float(std::string& out, double f) {
    static constexpr double scale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    double a = std::fabs(f);
    // The two zeros compare equal, so the sign has to be read from the sign bit. On a false return
    // nothing has been written, and write_float starts afresh.
    if (f == 0) {
        out += std::signbit(f) ? "-0.0" : "0.0";
        return true;
    }
    // Python writes below 1e-4 with an exponent.
    if (!(a >= 1e-4 && a < 1073741824.0)) return false;
    for (int k = 0; k < 7; ++k) {
        // For 12.25, k = 0 gives 12 and k = 1 gives 123 / 10, which both miss. k = 2 gives 1225 /
        // 100, which is the float itself. As the least k wins, no zeros trail.
        double m = std::round(a * scale[k]);
        if (m / scale[k] != a) continue;
        // `m` stays below 2^30 times 10^6, which is 16 digits at most.
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(m)).ptr;
        auto n = static_cast<int>(end - digits);
        // Made on the stack and appended at once: floats print once per cell.
        char text[48];
        char* p = text;
        if (f < 0) *p++ = '-';
        // A whole number still gets ".0", so that it reads as a float.
        if (k == 0) {
            p = std::copy(digits, end, p);
            *p++ = '.';
            *p++ = '0';
        } else if (n > k) {
            p = std::copy(digits, end - k, p);
            *p++ = '.';
            p = std::copy(end - k, end, p);
        } else {
            *p++ = '0';
            *p++ = '.';
            p = std::fill_n(p, k - n, '0');
            p = std::copy(digits, end, p);
        }
        out.append(text, p);
        return true;
    }
    // More than six decimals are needed, as for 1.0 / 3.
    return false;
}

}  // namespace

void write_float(std::string& out, double f) {
    // The short form refuses NaN and infinity along with very small and large numbers. The two are
    // written out next, as they have no digits or exponent for the code below to take apart.
    if (write_short_float(out, f)) return;
    if (std::isnan(f)) {
        out += "nan";
        return;
    }
    if (std::isinf(f)) {
        out += f < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    // Without a precision to_chars gives the shortest digits that read back as the same float.
    // What follows only places the point and the exponent anew.
    auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    auto e_pos = s.find('e');
    // At most 17 significant digits: kept on the stack, as floats print once per cell.
    char digit_buf[32];
    std::size_t count = 0;
    for (char c : s.substr(0, e_pos))
        if (c != '.') digit_buf[count++] = c;
    const char* exponent_text = s.data() + e_pos + 1;
    // from_chars takes a minus sign but no plus sign.
    if (*exponent_text == '+') ++exponent_text;
    int exponent = 0;
    std::from_chars(exponent_text, s.data() + s.size(), exponent);
    while (count > 1 && digit_buf[count - 1] == '0') --count;
    std::string_view digits(digit_buf, count);
    if (negative) out += '-';
    int n = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            // 0.0001234567 has the digits 1234567 and exponent -4, so three zeros follow the
            // point.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= n) {
            out += digits;
            // The digits end before the point: 1e15 is the digit 1 and fifteen zeros, then ".0".
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: 1234567.1234567 has exponent 6, so seven digits
            // go before it.
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int a = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, as in "1e-05" and "1e+16".
    if (a < 10) out += '0';
    out += std::to_string(a);
}

// The form a value takes in the output: undefined writes nothing and a string goes in without
// quotes. Numbers, lists, maps and the like take their debug form, so a string inside a list is
// quoted while the same string alone isn't.
Result<void> write_text(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::undefined:
            return {};
        case ValueKind::string:
            out += v.as_string();
            return {};
        case ValueKind::object:
            return v.as_object()->render(out);
        case ValueKind::error:
            return std::unexpected(v.as_error());
        default:
            return write_debug(out, v);
    }
}

// Text written before a failure is dropped with `out`, and the caller gets the error alone.
Result<std::string> text_of(const Value& v) {
    std::string out;
    if (auto r = write_text(out, v); !r) return std::unexpected(r.error());
    return out;
}

// Appends as it goes, so after an error `out` may end in the middle of a list or map.
Result<void> write_debug(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::undefined:
            out += "undefined";
            return {};
        case ValueKind::none:
            out += "none";
            return {};
        case ValueKind::boolean:
            out += v.as_bool() ? "true" : "false";
            return {};
        case ValueKind::integer:
            write_integer(out, v.as_integer());
            return {};
        case ValueKind::floating:
            write_float(out, v.as_float());
            return {};
        case ValueKind::string:
            write_quoted(out, v.as_string(), Quoting::debug);
            return {};
        case ValueKind::list: {
            out += '[';
            bool first = true;
            for (const Value& item : v.as_list()) {
                if (!first) out += ", ";
                first = false;
                // An error inside an item ends the whole list and is passed up through every level
                // around it.
                if (auto r = write_debug(out, item); !r) return r;
            }
            out += ']';
            return {};
        }
        case ValueKind::map: {
            out += '{';
            bool first = true;
            for (const auto& [k, item] : v.as_map().entries()) {
                if (!first) out += ", ";
                first = false;
                if (auto r = write_debug(out, k); !r) return r;
                out += ": ";
                if (auto r = write_debug(out, item); !r) return r;
            }
            out += '}';
            return {};
        }
        // An object has one form, the same here as in write_text.
        case ValueKind::object:
            return v.as_object()->render(out);
        case ValueKind::callable:
            out += "<";
            out += v.as_callable()->name();
            out += ">";
            return {};
        case ValueKind::error:
            return std::unexpected(v.as_error());
    }
    return {};
}

}  // namespace jinja
