/*
 * Picks a macro variant by name and location, then calls it later through an object.
 * dispatch_function turns the namespace into a search order, maps each entry to a template and
 * looks in that template's module for the typed or default name. The DispatchedMacro it returns
 * holds just the template and macro names, so its call asks the state for the module again.
 */
#include "kiv-core/src/render/dispatch.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/render/macro_files.h"
#include "kiv-core/src/values/errors.h"
#include "lib/jinja/state.h"

namespace kiv {
namespace {

using jinja::Value;

jinja::Value dispatched(std::string tmpl, std::string name) {
    return Value(std::shared_ptr<const jinja::Object>(
        std::make_shared<const DispatchedMacro>(std::move(tmpl), std::move(name))));
}

// The first configured order for the namespace wins, even an empty one. Without one, the project
// comes before the package, so `app` can override a macro of `utils`: {app, utils}. The project's
// own namespace gives {app} alone, which avoids searching it twice.
std::vector<std::string> search_order(const DispatchScope& scope, const std::string& space) {
    for (const DispatchOrder& order : scope.orders) {
        if (order.macro_namespace == space) return order.search_order;
    }
    if (space == scope.project_name) return {scope.project_name};
    return {scope.project_name, space};
}

// The namespace template an entry of the search order stands for, when it exists.
std::optional<std::string> entry_template(const DispatchScope& scope, const std::string& entry) {
    if (entry == scope.project_name) {
        if (!scope.project_added) return std::nullopt;
        return std::string(project_macros_template);
    }
    for (const auto& [package, tmpl] : scope.package_namespaces) {
        if (package == entry) return tmpl;
    }
    return std::nullopt;
}

// A name bound to none or undefined counts as absent, so the search goes on past it.
bool exports(const Value& module, const std::string& name) {
    if (!module.is_object()) return false;
    auto found = module.as_object()->get_value_by_name(name);
    return found && !found->is_none() && !found->is_undefined();
}

}  // namespace

jinja::Result<Value> DispatchedMacro::call(jinja::State& state, jinja::Arguments& args) const {
    if (template_.empty()) return Value("");
    auto module = state.module(template_);
    if (!module) return std::unexpected(module.error());
    std::optional<Value> macro;
    if (module->is_object()) macro = module->as_object()->get_value_by_name(name_);
    // If the module no longer gives the name, an undefined value is called, which leaves the
    // outcome to the state.
    auto output = state.call(macro.value_or(Value()), args);
    if (!output) return std::unexpected(output.error());
    if (output->is_string()) return Value(output->as_string());
    auto text = jinja::text_of(*output);
    if (!text) return std::unexpected(text.error());
    return Value(std::move(*text));
}

void DispatchedMacro::debug_text(std::string& out) const {
    out += fmt::format("Dispatched {{ template: {:?}, name: {:?} }}", template_, name_);
}

jinja::Function dispatch_function(DispatchScope scope) {
    return [scope = std::move(scope)](jinja::State& state, jinja::Arguments& args) -> jinja::Result<Value> {
        if (auto counted = args.check_count(1, 2, "dispatch"); !counted)
            return std::unexpected(counted.error());
        if (auto keywords = args.check_keywords_used(); !keywords) return std::unexpected(keywords.error());
        auto macro = jinja::to_text(args[0]);
        if (!macro) return std::unexpected(macro.error());
        // Set before the search, so a dispatch that finds nothing marks the render as well.
        if (scope.varies_by_binding) scope.varies_by_binding->set(true);
        std::string space = scope.project_name;
        if (auto given = args.optional(1)) {
            auto text = jinja::to_text(*given);
            if (!text) return std::unexpected(text.error());
            space = std::move(*text);
        }
        // For type `abc` and macro `m` these are `abc__m`, then `default__m`; with an unknown type
        // the first is `__m`.
        const std::string candidates[] = {fmt::format("{}__{}", scope.connection_type, *macro),
                                          fmt::format("default__{}", *macro)};
        const std::vector<std::string> order = search_order(scope, space);
        // Entries are the outer loop, so place beats type: with {app, utils}, `default__m` in
        // `app` is chosen over `abc__m` in `utils`. An entry without a template is skipped, but a
        // module that fails to load ends the search with its error.
        for (const std::string& entry : order) {
            auto tmpl = entry_template(scope, entry);
            if (!tmpl) continue;
            auto module = state.module(*tmpl);
            if (!module) return std::unexpected(module.error());
            for (const std::string& candidate : candidates) {
                if (exports(*module, candidate)) return dispatched(std::move(*tmpl), candidate);
            }
        }
        if (scope.lenient) return dispatched({}, {});
        return invalid_operation(fmt::format("`dispatch('{}', '{}')`: no `{}` or `{}` in {}", *macro, space,
                                             candidates[0], candidates[1], fmt::join(order, ", ")));
    };
}

}  // namespace kiv
