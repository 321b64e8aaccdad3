/*
 * Rebuilds a JSON value with its templated strings rendered, walking arrays and objects by
 * recursion. The input stays unchanged, and a failure at any depth is passed straight up, so the
 * caller gets a complete result or an error, not a partly rendered value.
 */
#include "kiv-core/src/manifest/render_template_value.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/render/templated_value.h"
#include "lib/jinja/environment.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

base::Result<std::string> render_text(const jinja::Environment& env, const std::string& text) {
    auto rendered = env.render_string("profiles.yml", text, jinja::Value());
    if (rendered) return std::move(*rendered);
    const std::string& detail = rendered.error().innermost().detail;
    return base::fail("profiles.yml: " + (detail.empty() ? std::string("render error") : detail));
}

}  // namespace

base::Result<Json> render_template_value(const jinja::Environment& env, const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!holds_template(text)) return value;
        auto rendered = render_text(env, text);
        if (!rendered) return std::unexpected(rendered.error());
        // The result stays a string whatever it looks like: "{{ 5 }}" gives the text "5" and not a
        // number.
        return Json(std::move(*rendered));
    }
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json& element : value) {
            auto rendered = render_template_value(env, element);
            if (!rendered) return rendered;
            array.push_back(std::move(*rendered));
        }
        return array;
    }
    if (value.is_object()) {
        Json object = Json::object();
        // Keys are taken over unrendered, even one that holds template syntax.
        for (const auto& [key, member] : value.items()) {
            auto rendered = render_template_value(env, member);
            if (!rendered) return rendered;
            object[key] = std::move(*rendered);
        }
        return object;
    }
    return value;
}

}  // namespace kiv
