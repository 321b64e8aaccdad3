#include "kiv-core/src/render/limited.h"

#include "kiv-core/src/render/render_names.h"
#include "lib/jinja/environment.h"

namespace kiv {

Limited::Limited(const RunContext& context, const nlohmann::ordered_json& variables,
                 const VarOverrides& overrides)
    : env_(std::make_unique<jinja::Environment>(jinja::Settings{.undefined = jinja::Undefined::strict})) {
    register_limited_names(*env_, context, variables, overrides);
}

Limited::~Limited() = default;
Limited::Limited(Limited&&) noexcept = default;

}  // namespace kiv
