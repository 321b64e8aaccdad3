/*
 * Makes the template functions that read variables and the process environment or raise an error.
 * Each factory returns a lambda that checks its arguments, tries its sources of a value in order
 * of precedence, and falls back to the caller's default or an undefined-value error. What a lambda
 * needs later is captured by value or through a shared pointer, so it can outlive the factory
 * call.
 */
#include "kiv-core/src/render/var_functions.h"

#include <cstdlib>

#include <fmt/format.h>

#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/variables/var_value.h"
#include "lib/jinja/tools/json_value.h"
#include "lib/text/utf8.h"

namespace kiv {
namespace {

using jinja::Arguments;
using jinja::Result;
using jinja::Value;

// The count is checked before `args[0]` is read, so a call without arguments gives an error and
// not a read past the end. The second argument, the default, is left to the caller.
Result<std::string> name_argument(const Arguments& args, std::string_view function) {
    if (auto counted = args.check_count(1, 2, function); !counted) return std::unexpected(counted.error());
    if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
    return jinja::to_text(args[0]);
}

std::unexpected<jinja::Error> undefined_value(std::string text) {
    return jinja::fail(jinja::ErrorKind::undefined_value, std::move(text));
}

// A value that is not valid UTF-8 counts as absent, so env_var then uses the default or fails just
// as for an unset variable.
std::optional<std::string> environment_text(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// The value of the schedule turn's var `name`, when a turn is set and has it.
std::optional<nlohmann::ordered_json> turn_var(const std::shared_ptr<ScheduleSlot>& slot,
                                               const std::string& name) {
    if (!slot) return std::nullopt;
    // The value is returned as a copy, so nothing refers into the slot once `with` has returned
    // and another turn may be set.
    return slot->with([&](const std::optional<ScheduleTurn>& turn) -> std::optional<nlohmann::ordered_json> {
        if (!turn || !turn->vars) return std::nullopt;
        auto found = turn->vars->find(name);
        if (found == turn->vars->end()) return std::nullopt;
        return *found;
    });
}

}  // namespace

jinja::Function var_function(nlohmann::ordered_json variables, VarOverrides overrides,
                             std::shared_ptr<ScheduleSlot> turn) {
    // Held once behind a shared pointer to const, so copying the function doesn't copy the JSON
    // and calls can't change it.
    auto held = std::make_shared<const std::pair<nlohmann::ordered_json, VarOverrides>>(std::move(variables),
                                                                                        std::move(overrides));
    return [held, turn](jinja::State&, Arguments& args) -> Result<Value> {
        auto name = name_argument(args, "var");
        if (!name) return std::unexpected(name.error());
        const auto& [vars, given] = *held;
        // A name given twice on the command line takes its last value.
        for (auto it = given.rbegin(); it != given.rend(); ++it) {
            if (it->first == *name) return jinja::value_from_json(parse_var_value(it->second));
        }
        // Looked up at each call and not when the function is made, so a turn set later is seen.
        if (auto scheduled = turn_var(turn, *name)) return jinja::value_from_json(*scheduled);
        // Tests for the key and not for the value, which is why a null variable is returned and
        // the default ignored.
        if (auto found = vars.find(*name); found != vars.end()) return jinja::value_from_json(*found);
        if (auto fallback = args.optional(1)) return *fallback;
        return undefined_value(fmt::format("`var('{}')` has no value and no default", *name));
    };
}

jinja::Function env_var_function() {
    return [](jinja::State&, Arguments& args) -> Result<Value> {
        auto name = name_argument(args, "env_var");
        if (!name) return std::unexpected(name.error());
        if (auto value = environment_text(*name)) {
            // Has to come before the next line, which moves the text away and lets the template
            // see it.
            if (is_secret_key_name(*name)) secret_store().register_literal_values({*value});
            return Value(std::move(*value));
        }
        if (auto fallback = args.optional(1)) return *fallback;
        return undefined_value(fmt::format(
            "`env_var('{0}')`: environment variable `{0}` is not set and no default is given", *name));
    };
}

namespace {

Result<std::string> message_argument(const Arguments& args) {
    if (auto counted = args.check_count(1, 1, "raise_error"); !counted)
        return std::unexpected(counted.error());
    if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
    return jinja::to_text(args[0]);
}

}  // namespace

// `raised` is used in lenient mode alone; the strict form returns its error before touching it.
jinja::Function raise_error_function(std::shared_ptr<RaisedError> raised, bool lenient) {
    return [raised = std::move(raised), lenient](jinja::State&, Arguments& args) -> Result<Value> {
        auto message = message_argument(args);
        if (!message) return std::unexpected(message.error());
        if (!lenient) return jinja::fail(jinja::ErrorKind::invalid_operation, std::move(*message));
        raised->with([&](std::optional<std::string>& held) {
            // Later messages are dropped: after raise_error('a') and raise_error('b') the slot
            // holds `a`. Whoever starts a new render with the same slot must clear it, or the old
            // message stays.
            if (!held) held = std::move(*message);
        });
        // A normal value, so the template goes on rendering after the call.
        return Value("");
    };
}

// Has no slot and no lenient switch, so the message always becomes an invalid-operation error.
jinja::Function limited_raise_error_function() {
    return [](jinja::State&, Arguments& args) -> Result<Value> {
        auto message = message_argument(args);
        if (!message) return std::unexpected(message.error());
        return jinja::fail(jinja::ErrorKind::invalid_operation, std::move(*message));
    };
}

}  // namespace kiv
