#pragma once
// The value of the template engine: undefined, none, booleans, integers (kept to 128 bits),
// floats, strings (optionally marked safe), the engine's own lists and maps (which cannot change),
// host objects and callables behind shared handles, and error values that fail when used.
// Copying a value copies handles, never the objects behind them.

#include <atomic>
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "lib/jinja/error.h"

namespace jinja {

class Object;
class Callable;
class Map;
class Value;

using List = std::vector<Value>;
using Int = __int128;

enum class ValueKind : std::uint8_t {
    undefined,
    none,
    boolean,
    integer,
    floating,
    string,
    list,
    map,
    object,
    callable,
    error,
};

class Value {
  public:
    Value() noexcept : kind_(ValueKind::undefined), safe_(false), boxed_(false), bits_(0) {}
    Value(bool b) noexcept : kind_(ValueKind::boolean), safe_(false), boxed_(false), bits_(0) { bool_ = b; }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i)
    noexcept : kind_(ValueKind::integer), safe_(false), boxed_(false), bits_(0) {
        if constexpr (std::is_signed_v<T> && sizeof(T) <= sizeof(std::int64_t))
            small_ = i;
        else
            set_integer(static_cast<Int>(i));
    }
    Value(Int i) : kind_(ValueKind::integer), safe_(false), boxed_(false), bits_(0) { set_integer(i); }
    Value(double f) noexcept : kind_(ValueKind::floating), safe_(false), boxed_(false), bits_(0) {
        float_ = f;
    }
    Value(std::string s);
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(List items);
    Value(Map entries);
    Value(std::shared_ptr<const Object> object);
    Value(std::shared_ptr<const Callable> callable);

    Value(const Value& other) noexcept
        : kind_(other.kind_), safe_(other.safe_), boxed_(other.boxed_), bits_(other.bits_) {
        if (boxed_) box_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value&& other) noexcept
        : kind_(other.kind_), safe_(other.safe_), boxed_(other.boxed_), bits_(other.bits_) {
        other.kind_ = ValueKind::undefined;
        other.boxed_ = false;
    }
    // The new content is taken before the old is released: it may live inside the old.
    Value& operator=(const Value& other) noexcept {
        if (this != &other) replace_with(Value(other));
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) replace_with(Value(std::move(other)));
        return *this;
    }
    ~Value() {
        if (boxed_) release(box_, kind_);
    }

    static Value none() { return Value(None{}); }
    // An undefined value; `hint` says what was missing (as "'x' is undefined") for messages.
    static Value undefined(std::string hint = {});
    // A string marked safe: it is never escaped on output.
    static Value safe(std::string s);
    // An error value: it can be stored and passed around, and fails the render when used.
    static Value error(Error e);

    ValueKind kind() const { return kind_; }
    bool is_undefined() const { return kind() == ValueKind::undefined; }
    bool is_none() const { return kind() == ValueKind::none; }
    bool is_bool() const { return kind() == ValueKind::boolean; }
    bool is_integer() const { return kind() == ValueKind::integer; }
    bool is_float() const { return kind() == ValueKind::floating; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == ValueKind::string; }
    bool is_list() const { return kind() == ValueKind::list; }
    bool is_map() const { return kind() == ValueKind::map; }
    bool is_object() const { return kind() == ValueKind::object; }
    bool is_callable() const { return kind() == ValueKind::callable; }
    bool is_error() const { return kind() == ValueKind::error; }
    // A string marked safe.
    bool is_safe() const { return is_string() && safe_; }

    // Accessors: each one needs the matching kind (else std::bad_variant_access).
    bool as_bool() const { return expect(ValueKind::boolean).bool_; }
    Int as_integer() const {
        expect(ValueKind::integer);
        return boxed_ ? static_cast<const IntBox*>(box_)->value : Int(small_);
    }
    double as_float() const { return expect(ValueKind::floating).float_; }
    // An integer or a float as a double.
    double as_double() const { return is_integer() ? static_cast<double>(as_integer()) : as_float(); }
    const std::string& as_string() const {
        return static_cast<const StringBox*>(expect(ValueKind::string).box_)->text;
    }
    inline const List& as_list() const;
    inline const Map& as_map() const;
    const std::shared_ptr<const Object>& as_object() const {
        return static_cast<const ObjectBox*>(expect(ValueKind::object).box_)->object;
    }
    const std::shared_ptr<const Callable>& as_callable() const {
        return static_cast<const CallableBox*>(expect(ValueKind::callable).box_)->callable;
    }
    const Error& as_error() const {
        return static_cast<const ErrorBox*>(expect(ValueKind::error).box_)->error;
    }
    // What an undefined value stands for ("'x' is undefined"); empty when not known.
    std::string_view undefined_hint() const;

    // Appends to the string in place when this value is the only handle to it and the string is
    // not marked safe, so that nothing else sees the change; false otherwise. A text built step by
    // step (`{% set ns.out = ns.out ~ x %}`) then grows without being copied each time.
    bool append_in_place(std::string_view tail);

    // No other value shares what this one holds.
    bool only_handle() const { return !boxed_ || box_->refs.load(std::memory_order_acquire) == 1; }

    // The program's own object type T behind this value, or null.
    template <typename T>
    const T* object_as() const {
        if (!is_object()) return nullptr;
        // A final type is told by its type alone, without the walk of a dynamic cast.
        if constexpr (std::is_final_v<T>)
            return object_type() == typeid(T) ? static_cast<const T*>(as_object().get()) : nullptr;
        else
            return dynamic_cast<const T*>(as_object().get());
    }
    // The type of the object behind an object value.
    const std::type_info& object_type() const;

    // The name of the value's kind in messages and tests: "undefined", "none", "bool", "number",
    // "string", "sequence", "map", "plain object", "callable", "error".
    std::string_view kind_name() const;

  private:
    struct None {};
    // What a value of a kind that does not fit in eight bytes points to, shared by its copies.
    struct Box {
        mutable std::atomic<std::uint32_t> refs{1};
        // Small boxes come from blocks the thread kept from dropped ones (value.cpp).
        static void* operator new(std::size_t size);
        static void operator delete(void* block, std::size_t size) noexcept;
    };
    struct IntBox : Box {
        explicit IntBox(Int i) : value(i) {}
        Int value;
    };
    struct StringBox : Box {
        explicit StringBox(std::string s) : text(std::move(s)) {}
        std::string text;
    };
    struct ListBox;
    struct MapBox;
    struct ObjectBox : Box {
        explicit ObjectBox(std::shared_ptr<const Object> o) : object(std::move(o)) {}
        std::shared_ptr<const Object> object;
    };
    struct CallableBox : Box {
        explicit CallableBox(std::shared_ptr<const Callable> c) : callable(std::move(c)) {}
        std::shared_ptr<const Callable> callable;
    };
    struct ErrorBox : Box {
        explicit ErrorBox(Error e) : error(std::move(e)) {}
        Error error;
    };

    explicit Value(None) noexcept : kind_(ValueKind::none), safe_(false), boxed_(false), bits_(0) {}
    Value(ValueKind kind, Box* box) noexcept : kind_(kind), safe_(false), boxed_(true), bits_(0) {
        box_ = box;
    }

    void set_integer(Int i);
    const Value& expect(ValueKind k) const {
        if (kind_ != k) [[unlikely]]
            wrong_kind();
        return *this;
    }
    [[noreturn]] static void wrong_kind();
    // Drops one handle to the box; the last one frees it. A sole handle needs no atomic step.
    static void release(Box* box, ValueKind kind) noexcept {
        if (box->refs.load(std::memory_order_acquire) == 1 ||
            box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            free_box(box, kind);
    }
    static void free_box(Box* box, ValueKind kind) noexcept;
    void replace_with(Value&& fresh) noexcept {
        Box* old = boxed_ ? box_ : nullptr;
        ValueKind old_kind = kind_;
        kind_ = fresh.kind_;
        safe_ = fresh.safe_;
        boxed_ = fresh.boxed_;
        bits_ = fresh.bits_;
        fresh.boxed_ = false;
        fresh.kind_ = ValueKind::undefined;
        if (old) release(old, old_kind);
    }

    ValueKind kind_;
    bool safe_;
    bool boxed_;  // box_ holds the content (an undefined value's hint, a large integer, ...)
    union {
        std::uint64_t bits_;
        bool bool_;
        std::int64_t small_;
        double float_;
        Box* box_;
    };
};

static_assert(sizeof(Value) == 16);

namespace detail {
template <typename Word>
Word load_word(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
}  // namespace detail

// Equality of the short texts that name map keys and variables: the size settles most
// comparisons, and up to 16 bytes are compared as two words from either end, which overlap.
inline bool same_key(std::string_view a, std::string_view b) {
    std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    using detail::load_word;
    if (n >= 8) {
        if (n > 16) return a == b;
        return load_word<std::uint64_t>(x) == load_word<std::uint64_t>(y) &&
               load_word<std::uint64_t>(x + n - 8) == load_word<std::uint64_t>(y + n - 8);
    }
    if (n >= 4)
        return load_word<std::uint32_t>(x) == load_word<std::uint32_t>(y) &&
               load_word<std::uint32_t>(x + n - 4) == load_word<std::uint32_t>(y + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// The engine's own map: entries in insertion order; a key stored again keeps its place.
class Map {
  public:
    using Entry = std::pair<Value, Value>;

    Map() = default;
    // Builds from entries; a later entry with an equal key replaces the earlier one's value.
    explicit Map(std::vector<Entry> entries);

    // Stores under the key: replaces the value of an equal key in place, else appends.
    void set(Value key, Value value);
    // Keys are mostly texts, looked up by their bytes.
    const Value* find(const Value& key) const {
        return key.is_string() ? find(std::string_view(key.as_string())) : find_other(key);
    }
    const Value* find(std::string_view key) const;
    const Value* find(const std::string& key) const { return find(std::string_view(key)); }
    const Value* find(const char* key) const { return find(std::string_view(key)); }
    // As find, asking first the entry at `position`, which is then set to where the key was
    // found: an attribute read passes where it found its key last time, and the rows of a result
    // hold their keys in the same order.
    const Value* find_near(std::string_view key, std::size_t& position) const {
        if (position < entries_.size()) {
            const Entry& e = entries_[position];
            if (e.first.is_string() && same_key(e.first.as_string(), key)) return &e.second;
        }
        return find_counting(key, position);
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    const Value* find_other(const Value& key) const;
    const Value* find_counting(std::string_view key, std::size_t& position) const;
    std::vector<Entry> entries_;
};

struct Value::ListBox : Box {
    explicit ListBox(List l) : items(std::move(l)) {}
    List items;
};
struct Value::MapBox : Box {
    explicit MapBox(Map m) : entries(std::move(m)) {}
    Map entries;
};
inline const List& Value::as_list() const {
    return static_cast<const ListBox*>(expect(ValueKind::list).box_)->items;
}
inline const Map& Value::as_map() const {
    return static_cast<const MapBox*>(expect(ValueKind::map).box_)->entries;
}

// Equality as templates see it (`==`): numbers by value across integer, float and boolean (true is
// 1, as in Python), lists pairwise,
// maps by entries in any order, host objects through the default comparison.
bool equal(const Value& a, const Value& b);

// How comparing lists and maps treats an undefined item: as equal to another undefined value
// (Jinja's lenient undefined), or as an error once it is compared (its strict undefined).
enum class UndefinedItems : bool { equal_each_other, fail };
Result<bool> equal(const Value& a, const Value& b, UndefinedItems undefined);

// The order of `<` and of sorting: numbers (booleans among them) by value, strings by code
// point, lists item by item, host objects as they compare themselves (a sequence object also
// item by item). Other pairs do not order, which is an error (an undefined value's own error
// for undefined).
Result<std::weak_ordering> order(const Value& a, const Value& b,
                                 UndefinedItems undefined = UndefinedItems::equal_each_other);

// The items of a list, or of a host object of the sequence kind that can be enumerated (copied
// into `scratch`): what `+`, `*` and ordering take as a sequence. Nothing for any other value.
const List* sequence_items(const Value& v, List& scratch);

// Truth outside of undefined handling: none, false, 0, empty strings, lists and maps are false;
// an object answers itself; undefined is false. An error value fails.
Result<bool> truth(const Value& v);

// The text form of a value (what `{{ v }}` prints without escaping): a string as it is, none as
// `none`, booleans as `true`/`false`, numbers in decimal (floats as `1.0`), lists and maps in
// the debug form, objects by their own rendering, undefined as the empty text. An error value
// and a failing object rendering fail.
Result<void> write_text(std::string& out, const Value& v);
Result<std::string> text_of(const Value& v);

// The debug form used inside rendered lists and maps: strings in double quotes with `"`, `\`
// and control characters escaped, undefined as `undefined`, the rest as their text form.
Result<void> write_debug(std::string& out, const Value& v);

// Numbers in their printed form.
void write_integer(std::string& out, Int i);
void write_float(std::string& out, double f);

}  // namespace jinja
