#include "kiv-core/src/render/forbidden.h"

#include <fmt/format.h>

#include "lib/jinja/environment.h"

namespace kiv {
namespace {

constexpr std::string_view why_not =
    "can't be used here: this value chooses a connection or a source, so it's rendered before any "
    "connection is open";

}  // namespace

std::string forbidden_function_text(std::string_view function) {
    return fmt::format("`{}()` {}", function, why_not);
}

std::string forbidden_value_text(std::string_view value) { return fmt::format("`{}.*` {}", value, why_not); }

// Ignores the key and returns an error value rather than nullopt, so an attribute isn't taken for
// a merely missing one.
std::optional<jinja::Value> Forbidden::get_value(const jinja::Value&) const {
    return jinja::Value::error(
        jinja::fail(jinja::ErrorKind::invalid_operation, forbidden_value_text(name_)).error());
}

jinja::Result<void> Forbidden::render(std::string&) const {
    return jinja::fail(jinja::ErrorKind::write_failure, forbidden_value_text(name_));
}

void Forbidden::debug_text(std::string& out) const { out += fmt::format("Forbidden(\"{}\")", name_); }

void register_forbidden_names(jinja::Environment& env) {
    for (std::string_view name : {"run_query", "columns", "source", "ref", "lookup", "dispatch", "profile"}) {
        // The captured view points at a string literal, which lives as long as the program, so the
        // function may outlive this loop.
        env.add_function(
            std::string(name), [name](jinja::State&, jinja::Arguments&) -> jinja::Result<jinja::Value> {
                return jinja::fail(jinja::ErrorKind::invalid_operation, forbidden_function_text(name));
            });
    }
    for (const char* name : {"connection", "destination"}) {
        env.add_global(name, jinja::Value(std::make_shared<const Forbidden>(name)));
    }
}

}  // namespace kiv
