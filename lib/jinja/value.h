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
#include <variant>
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
    Value() = default;  // undefined
    Value(bool b) : data_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T i) : data_(static_cast<Int>(i)) {}
    Value(Int i) : data_(i) {}
    Value(double f) : data_(f) {}
    Value(std::string s) : data_(std::make_shared<const std::string>(std::move(s))) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(List items);
    Value(Map entries);
    Value(std::shared_ptr<const Object> object);
    Value(std::shared_ptr<const Callable> callable);

    static Value none() { return Value(None{}); }
    // An undefined value; `hint` says what was missing (as "'x' is undefined") for messages.
    static Value undefined(std::string hint = {});
    // A string marked safe: it is never escaped on output.
    static Value safe(std::string s);
    // An error value: it can be stored and passed around, and fails the render when used.
    static Value error(Error e);

    ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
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
    bool as_bool() const { return std::get<bool>(data_); }
    Int as_integer() const { return std::get<Int>(data_); }
    double as_float() const { return std::get<double>(data_); }
    // An integer or a float as a double.
    double as_double() const { return is_integer() ? static_cast<double>(as_integer()) : as_float(); }
    const std::string& as_string() const { return *std::get<StringRef>(data_); }
    const List& as_list() const { return *std::get<ListRef>(data_); }
    const Map& as_map() const { return *std::get<MapRef>(data_); }
    const std::shared_ptr<const Object>& as_object() const { return std::get<ObjectRef>(data_); }
    const std::shared_ptr<const Callable>& as_callable() const { return std::get<CallableRef>(data_); }
    const Error& as_error() const { return *std::get<ErrorRef>(data_); }
    // What an undefined value stands for ("'x' is undefined"); empty when not known.
    std::string_view undefined_hint() const;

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
    struct Undefined {
        std::shared_ptr<const std::string> hint;
    };
    using StringRef = std::shared_ptr<const std::string>;
    using ListRef = std::shared_ptr<const List>;
    using MapRef = std::shared_ptr<const Map>;
    using ObjectRef = std::shared_ptr<const Object>;
    using CallableRef = std::shared_ptr<const Callable>;
    using ErrorRef = std::shared_ptr<const Error>;
    // The order of alternatives follows ValueKind.
    using Data = std::variant<Undefined, None, bool, Int, double, StringRef, ListRef, MapRef, ObjectRef,
                              CallableRef, ErrorRef>;

    explicit Value(None n) : data_(n) {}

    Data data_;
    bool safe_ = false;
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

// The engine's default order of values, total so that sorting never fails: first by kind
// (none, booleans, numbers, strings, lists, maps, objects, others), then by value.
std::weak_ordering order(const Value& a, const Value& b);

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
