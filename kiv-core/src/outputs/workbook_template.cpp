/*
 * Builds the JSON object that describes a workbook template: the file's path, its bindings and the
 * rendered cell values. `workbook_template` looks for the file before it asks for a renderer, then
 * goes through the bindings once. A failure at any step returns an error and no partial object.
 */
#include "kiv-core/src/outputs/workbook_template.h"

#include <fmt/format.h>

#include "kiv-core/src/project/template_files.h"
#include "kiv-core/src/render/renderer.h"
#include "lib/jinja/value.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    // An unset option leaves its key out instead of writing null.
    if (value) object[key] = *value;
}

}  // namespace

Json template_binding_json(const TemplateBinding& binding) {
    Json object = Json::object();
    object["sheet"] = binding.sheet;
    put(object, "query", binding.query);
    // Index 0 is left out just like an unset one, so the two look the same to the reader.
    if (binding.result_index && *binding.result_index != 0) object["result_index"] = *binding.result_index;
    put(object, "anchor", binding.anchor);
    put(object, "header", binding.header);
    put(object, "columns", binding.columns);
    put(object, "cell", binding.cell);
    put(object, "value", binding.value);
    put(object, "column", binding.column);
    return object;
}

RunResult<Json> workbook_template(const BindingState& state, const OutputTemplate& workbook) {
    auto found = find_template_file(project_folder(state), workbook.file);
    if (!found) return run_failure(DiagnosticCode::run_failed, found.error());
    // The outer result tells whether the search itself failed, the inner one whether it found a
    // file.
    if (!*found)
        return run_failure(DiagnosticCode::run_failed,
                           fmt::format("template file `{}` doesn't exist", workbook.file));
    auto renderer = output_renderer(state);
    if (!renderer) return std::unexpected(renderer.error());
    Json bindings = Json::array(), values = Json::object();
    for (const auto& binding : workbook.bindings) {
        bindings.push_back(template_binding_json(binding));
        // Such a binding is still listed in `bindings`; it only gets no entry in `values`.
        if (!binding.cell || !binding.value) continue;
        auto rendered = render_template(**renderer, state.context.report->file.generic_string(),
                                        *binding.value, jinja::Value(), false);
        if (!rendered)
            return run_failure(DiagnosticCode::run_failed,
                               fmt::format("template value: {}", rendered.error().text()));
        values[fmt::format("{}!{}", binding.sheet, *binding.cell)] = std::move(*rendered);
    }
    return Json{
        {"file", found->value().string()}, {"bindings", std::move(bindings)}, {"values", std::move(values)}};
}

}  // namespace kiv
