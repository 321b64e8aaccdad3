#pragma once
// The value of the template engine: undefined, none, booleans, integers (kept to 128 bits),
// floats, strings (optionally marked safe), the engine's own lists and maps (which cannot change),
// host objects and callables behind shared handles, and error values that fail when used.
// Copying a value copies handles, never the objects behind them.

#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    Value() noexcept : kind_(ValueKind::undefined), string_() {}
    Value(bool b) : kind_(ValueKind::boolean), bool_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i)
        : kind_(ValueKind::integer), int_(static_cast<Int>(i)) {}
    Value(Int i) : kind_(ValueKind::integer), int_(i) {}
    Value(double f) : kind_(ValueKind::floating), float_(f) {}
    Value(std::string s) : kind_(ValueKind::string), string_(std::make_shared<std::string>(std::move(s))) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(List items);
    Value(Map entries);
    Value(std::shared_ptr<const Object> object);
    Value(std::shared_ptr<const Callable> callable);

    Value(const Value& other) noexcept : kind_(other.kind_), safe_(other.safe_) { construct_from(other); }
    Value(Value&& other) noexcept : kind_(other.kind_), safe_(other.safe_) {
        construct_from(std::move(other));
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
    ~Value() { destroy(); }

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

    // Accessors: each one needs the matching kind.
    // Accessors: each one needs the matching kind (else std::bad_variant_access).
    bool as_bool() const { return expect(ValueKind::boolean).bool_; }
    Int as_integer() const { return expect(ValueKind::integer).int_; }
    double as_float() const { return expect(ValueKind::floating).float_; }
    // An integer or a float as a double.
    double as_double() const { return is_integer() ? static_cast<double>(as_integer()) : as_float(); }
    const std::string& as_string() const { return *expect(ValueKind::string).string_; }
    const List& as_list() const { return *expect(ValueKind::list).list_; }
    const Map& as_map() const { return *expect(ValueKind::map).map_; }
    const std::shared_ptr<const Object>& as_object() const { return expect(ValueKind::object).object_; }
    const std::shared_ptr<const Callable>& as_callable() const {
        return expect(ValueKind::callable).callable_;
    }
    const Error& as_error() const { return *expect(ValueKind::error).error_; }
    // What an undefined value stands for ("'x' is undefined"); empty when not known.
    std::string_view undefined_hint() const;

    // Appends to the string in place when this value is the only handle to it and the string is
    // not marked safe, so that nothing else sees the change; false otherwise. A text built step by
    // step (`{% set ns.out = ns.out ~ x %}`) then grows without being copied each time.
    bool append_in_place(std::string_view tail);

    // The program's own object type T behind this value, or null.
    template <typename T>
    const T* object_as() const {
        return is_object() ? dynamic_cast<const T*>(as_object().get()) : nullptr;
    }

    // The name of the value's kind in messages and tests: "undefined", "none", "bool", "number",
    // "string", "sequence", "map", "plain object", "callable", "error".
    std::string_view kind_name() const;

  private:
    struct None {};
    using StringRef = std::shared_ptr<const std::string>;
    using ListRef = std::shared_ptr<const List>;
    using MapRef = std::shared_ptr<const Map>;
    using ObjectRef = std::shared_ptr<const Object>;
    using CallableRef = std::shared_ptr<const Callable>;
    using ErrorRef = std::shared_ptr<const Error>;

    explicit Value(None) : kind_(ValueKind::none), bool_(false) {}

    const Value& expect(ValueKind k) const {
        if (kind_ != k) [[unlikely]]
            wrong_kind();
        return *this;
    }
    [[noreturn]] static void wrong_kind();

    // A hand-made union rather than std::variant: values are copied and dropped at every step of
    // a render, and a switch here stays inline where the variant's visits do not.
    // From a const Value (copying its handle) or a Value about to be dropped (moving it).
    template <typename Other>
    [[gnu::always_inline]] void construct_from(Other&& o) noexcept {
        switch (kind_) {
            case ValueKind::undefined:
            case ValueKind::string:
                new (&string_) StringRef(std::forward<Other>(o).string_);
                break;
            case ValueKind::none:
            case ValueKind::boolean:
                bool_ = o.bool_;
                break;
            case ValueKind::integer:
                int_ = o.int_;
                break;
            case ValueKind::floating:
                float_ = o.float_;
                break;
            case ValueKind::list:
                new (&list_) ListRef(std::forward<Other>(o).list_);
                break;
            case ValueKind::map:
                new (&map_) MapRef(std::forward<Other>(o).map_);
                break;
            case ValueKind::object:
                new (&object_) ObjectRef(std::forward<Other>(o).object_);
                break;
            case ValueKind::callable:
                new (&callable_) CallableRef(std::forward<Other>(o).callable_);
                break;
            case ValueKind::error:
                new (&error_) ErrorRef(std::forward<Other>(o).error_);
                break;
        }
    }
    [[gnu::always_inline]] void destroy() noexcept {
        switch (kind_) {
            case ValueKind::undefined:
            case ValueKind::string:
                string_.~StringRef();
                break;
            case ValueKind::list:
                list_.~ListRef();
                break;
            case ValueKind::map:
                map_.~MapRef();
                break;
            case ValueKind::object:
                object_.~ObjectRef();
                break;
            case ValueKind::callable:
                callable_.~CallableRef();
                break;
            case ValueKind::error:
                error_.~ErrorRef();
                break;
            default:
                break;
        }
    }
    [[gnu::always_inline]] void replace_with(Value&& fresh) noexcept {
        destroy();
        kind_ = fresh.kind_;
        safe_ = fresh.safe_;
        construct_from(std::move(fresh));
    }

    ValueKind kind_;
    bool safe_ = false;
    union {
        bool bool_;
        Int int_;
        double float_;
        StringRef string_;  // also what an undefined value stands for (may be null)
        ListRef list_;
        MapRef map_;
        ObjectRef object_;
        CallableRef callable_;
        ErrorRef error_;
    };
};

// The engine's own map: entries in insertion order; a key stored again keeps its place.
class Map {
  public:
    using Entry = std::pair<Value, Value>;

    Map() = default;
    // Builds from entries; a later entry with an equal key replaces the earlier one's value.
    explicit Map(std::vector<Entry> entries);

    // Stores under the key: replaces the value of an equal key in place, else appends.
    void set(Value key, Value value);
    const Value* find(const Value& key) const;
    const Value* find(std::string_view key) const;
    const Value* find(const std::string& key) const { return find(std::string_view(key)); }
    const Value* find(const char* key) const { return find(std::string_view(key)); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// Equality as templates see it (`==`): numbers by value across integer and float, lists pairwise,
// maps by entries in any order, host objects through the default comparison.
bool equal(const Value& a, const Value& b);

// The order of `<` and of sorting: numbers (booleans among them) by value, strings by code
// point, lists item by item, host objects as they compare themselves (a sequence object also
// item by item). Other pairs do not order, which is an error (an undefined value's own error
// for undefined).
Result<std::weak_ordering> order(const Value& a, const Value& b);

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
