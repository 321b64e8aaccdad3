#pragma once
// A template environment: settings, registered globals, functions, filters and tests, and
// named templates held in memory. Build it first (register, add templates), then only read it:
// a built environment and its compiled templates are shared by any number of renders on any
// number of threads. The built-in filters, tests and globals live in one table of the process,
// under the environment's own registrations: making an environment registers nothing.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/jinja/arguments.h"
#include "lib/jinja/object.h"
#include "lib/jinja/state.h"
#include "lib/jinja/value.h"

namespace jinja {

enum class Undefined : std::uint8_t {
    strict,     // printing, iterating, testing or reading from undefined fails
    chainable,  // undefined prints nothing, iterates nothing, is false, and x.y of it is undefined
};

// Writes one `{{ }}` value; `write_default` is the engine's own way.
using Formatter = std::function<Result<void>(std::string& out, State& state, const Value& value)>;
// The escape mode of a template, chosen by its name: empty for none, "html", or a custom mode
// that the formatter handles.
using AutoEscape = std::function<std::string(std::string_view template_name)>;
// Asked for a method call that the receiver does not answer itself. Declines with the
// unknown-method error; the engine then tries its own methods.
using UnknownMethod =
    std::function<Result<Value>(State& state, const Value& receiver, std::string_view name, Arguments& args)>;

// Bounds that turn runaway input into an error instead of a crash.
struct Limits {
    std::size_t max_nesting = 100;            // nesting of expressions and blocks when parsing
    std::size_t max_call_depth = 200;         // macro calls, includes and nested renders
    std::size_t max_iterations = 10'000'000;  // loop iterations of one render
    std::size_t max_output = 256u << 20;      // bytes of output of one render
};

struct Settings {
    Undefined undefined = Undefined::strict;
    bool keep_trailing_newline = false;  // false: one final LF, CR LF or CR of a template is dropped
    bool trim_blocks = false;
    bool lstrip_blocks = false;
    AutoEscape auto_escape;  // none: no escaping
    Formatter formatter;     // none: write_default
    Limits limits;
};

// A compiled template. Immutable; shared between threads.
class Template {
  public:
    struct Compiled;
    explicit Template(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    const std::string& name() const;
    const Compiled& compiled() const { return *compiled_; }

  private:
    std::shared_ptr<const Compiled> compiled_;
};

class Environment {
  public:
    explicit Environment(Settings settings = {});
    // An environment over `base`, which it keeps alive: a global, filter, test or template it
    // does not register itself is found in `base`, then in the built-ins, and the unknown-method
    // callback is the base's until one is set. `base` is built completely before any environment
    // is made over it. Many environments that share most of their names register those once, in
    // one base.
    Environment(Settings settings, std::shared_ptr<const Environment> base);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const Settings& settings() const { return settings_; }

    // Registration. A later registration under the same name replaces the earlier one.
    void add_global(std::string name, Value value);
    void add_function(std::string name, Function f);
    void add_filter(std::string name, Function f);
    void add_test(std::string name, Function f);
    void set_unknown_method(UnknownMethod callback);

    // Compiles `source` and keeps it under `name`, to be found by include, import and from.
    Result<void> add_template(std::string name, std::string source);
    // Keeps a template compiled once for many environments. A compiled template holds no
    // registration, only what the whitespace and escape settings made of it: it must come from
    // an environment whose settings agree on those.
    void add_template(std::string name, std::shared_ptr<const Template> compiled);
    // Compiles `source` without keeping it. Syntax errors carry the name and line.
    Result<std::shared_ptr<const Template>> compile(std::string name, std::string source) const;
    // Compiles `prefix` followed by `source` as one text. The compiled template shares `source`
    // rather than copying it: a source of hundreds of megabytes is then held once.
    Result<std::shared_ptr<const Template>> compile(std::string name, std::string_view prefix,
                                                    std::shared_ptr<const std::string> source) const;
    // A named template, or null.
    std::shared_ptr<const Template> find_template(std::string_view name) const;

    // Renders with `context`: a map of names to values, or undefined for none.
    Result<std::string> render(const Template& tmpl, const Value& context) const;
    // Compiles and renders in one step.
    Result<std::string> render_string(std::string name, std::string source, const Value& context) const;
    // The named template evaluated as a module in an empty context.
    Result<Value> module(std::string_view template_name) const;
    // Calls a callable value (such as a macro of a module) outside of any render.
    Result<Value> call(const Value& callee, Arguments args) const;

    // Lookups for the engine itself: the environment's own registrations, then the built-ins.
    const Value* find_global(std::string_view name) const;
    const Callable* find_filter(std::string_view name) const;
    const Callable* find_test(std::string_view name) const;
    const UnknownMethod& unknown_method() const { return unknown_method_; }
    // Whether the environment or its base registered filters or tests, which may hide built-ins.
    bool has_own_filters() const { return !filters_.empty() || base_has_filters_; }
    bool has_own_tests() const { return !tests_.empty() || base_has_tests_; }

    // The built-in filters, tests and globals, shared by every environment.
    static const Environment& builtins();

  private:
    struct BuiltinsTag {};
    explicit Environment(BuiltinsTag);

    friend void register_tests(Environment& env);
    friend void add_builtin_filter(Environment& env, std::string name, Value (*fn)(class Params&),
                                   void (*writer)(class Params&, std::string& out));
    void set_test(std::string name, std::shared_ptr<const Callable> test);
    void set_filter(std::string name, std::shared_ptr<const Callable> filter);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <typename T>
    using Table = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

    Settings settings_;
    Table<Value> globals_;
    Table<std::shared_ptr<const Callable>> filters_;
    Table<std::shared_ptr<const Callable>> tests_;
    Table<std::shared_ptr<const Template>> templates_;
    UnknownMethod unknown_method_;
    std::shared_ptr<const Environment> base_;  // null: over the built-ins alone
    const Environment* next_;                  // the base or the built-ins; null for the built-ins
    bool base_has_filters_ = false;
    bool base_has_tests_ = false;
};

}  // namespace jinja
