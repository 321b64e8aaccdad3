#pragma once
// The template object sent with every `write` of an output that fills a workbook template: the
// template file as found, the output's bindings, and the rendered value of each bound cell.

#include <nlohmann/json.hpp>

#include "kiv-core/src/outputs/output_stage.h"

namespace kiv {

// {"file", "bindings", "values"}; "values" maps "<sheet>!<cell>" to the rendered `value` of each
// binding that has both, a repeated key keeping its first place and taking the last value.
RunResult<nlohmann::ordered_json> workbook_template(const BindingState& state,
                                                    const OutputTemplate& workbook);

// One binding as format plugins receive it: each key only when set.
nlohmann::ordered_json template_binding_json(const TemplateBinding& binding);

}  // namespace kiv
