#pragma once
// The state of the render in progress, handed to host functions, filters, methods and the
// output formatter. Through it a host function renders other templates (a nested render that
// shares the render's depth limit), evaluates modules and calls macros.

#include <string>
#include <string_view>

#include "lib/jinja/arguments.h"
#include "lib/jinja/value.h"

namespace jinja {

class Environment;
class Template;
enum class Undefined : std::uint8_t;

class State {
  public:
    virtual ~State() = default;

    virtual const Environment& environment() const = 0;
    // The name of the template being rendered, and the line of the expression being evaluated.
    virtual std::string_view template_name() const = 0;
    virtual std::uint32_t line() const = 0;
    // The escape mode of the template being rendered: empty for none, "html", or a custom mode.
    virtual std::string_view escape_mode() const = 0;
    virtual Undefined undefined_mode() const = 0;

    // Renders another template with `context` (a map, or undefined for none) inside this render.
    virtual Result<std::string> render(const Template& tmpl, const Value& context) = 0;
    // The named template evaluated as a module in an empty context: a map-kind object whose
    // attributes are its macros and top-level variables.
    virtual Result<Value> module(std::string_view template_name) = 0;
    // Calls a callable value (a macro, a host function) or an object.
    virtual Result<Value> call(const Value& callee, Arguments& args) = 0;
};

// The engine's own way of writing one `{{ }}` value: its text form, escaped when the escape
// mode is "html" and the value is not marked safe.
Result<void> write_default(std::string& out, State& state, const Value& value);

// The engine's methods of its own strings, lists and maps (`startswith`, `keys` and the like).
// Answers the unknown-method error when it has no such method.
Result<Value> call_builtin_method(State& state, const Value& receiver, std::string_view name,
                                  Arguments& args);

}  // namespace jinja
