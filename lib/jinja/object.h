#pragma once
// Host objects and callables: values that the program defines and hands to the engine. The
// engine never looks inside an object; it asks it through these operations, and each one that
// a type does not answer has the default written beside it.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/jinja/arguments.h"
#include "lib/jinja/value.h"

namespace jinja {

class State;

enum class ObjectKind : std::uint8_t {
    plain,     // a single value with attributes; not enumerable; renders its debug text
    map,       // keyed; iterating yields its keys; renders as a map of its entries
    sequence,  // indexed; iterating yields its items; renders as a list of its items
};

// What iterating an object yields.
struct Enumeration {
    enum class Form : std::uint8_t {
        not_enumerable,  // iterating fails with the not-iterable error; length unknown
        empty,           // nothing; length 0
        names,           // the texts in `items`, in order
        snapshot,        // the values in `items`, copied when asked for
        indexed,         // get_value of the integers 0 to count-1; a missing index yields undefined
    };
    Form form = Form::empty;
    std::vector<Value> items;  // for names and snapshot
    std::size_t count = 0;     // for indexed

    static Enumeration not_enumerable() { return {Form::not_enumerable, {}, 0}; }
    static Enumeration empty() { return {}; }
    static Enumeration names(std::vector<Value> texts) { return {Form::names, std::move(texts), 0}; }
    static Enumeration snapshot(std::vector<Value> values) { return {Form::snapshot, std::move(values), 0}; }
    static Enumeration indexed(std::size_t n) { return {Form::indexed, {}, n}; }

    // The number of items, or nothing when not enumerable.
    std::optional<std::size_t> size() const;
};

class Object {
  public:
    virtual ~Object() = default;

    // Default: map.
    virtual ObjectKind repr() const;
    // Default: no value (the template sees undefined). A value may be an error value.
    virtual std::optional<Value> get_value(const Value& key) const;
    // Default: get_value with the name as a string value.
    virtual std::optional<Value> get_value_by_name(std::string_view name) const;
    // Default by kind: plain is not enumerable, map and sequence are empty.
    virtual Enumeration enumerate() const;
    // Default: false exactly when length() answers 0.
    virtual bool is_true() const;
    // Default: the size of the enumeration.
    virtual std::optional<std::size_t> length() const;
    // Default: an invalid-operation error "object is not callable".
    virtual Result<Value> call(State& state, Arguments& args) const;
    // Default: the unknown-method error without a text, so that the engine goes on looking.
    virtual Result<Value> call_method(State& state, std::string_view name, Arguments& args) const;
    // Default: nothing, so that the default comparison applies.
    virtual std::optional<std::weak_ordering> compare(const Object& other) const;
    // Writes the object's text. Default by kind: a map of its entries, a list of its items
    // (when its length is known), else the debug text. A write failure fails the render.
    virtual Result<void> render(std::string& out) const;
    // A diagnostic text. Default: the text "object".
    virtual void debug_text(std::string& out) const;
};

// A host object's kind as ObjectKind, and the default rendering and comparison that the engine
// applies, available to types that want to extend them.
Result<void> render_by_kind(const Object& object, std::string& out);
// The values an enumeration yields: its names or snapshot, or the indexed items looked up.
std::vector<Value> enumerated_values(const Object& object, Enumeration e);
bool objects_equal(const Object& a, const Object& b);

// Something a template can call: a host function or filter, or a macro.
class Callable {
  public:
    virtual ~Callable() = default;
    virtual Result<Value> call(State& state, Arguments& args) const = 0;
    virtual std::string_view name() const = 0;
};

// A host function, filter or test. A filter receives the filtered value as its first positional
// argument; a test answers a value that is tested for truth.
using Function = std::function<Result<Value>(State& state, Arguments& args)>;

// A callable value for a host function.
Value make_function(std::string name, Function f);

}  // namespace jinja
