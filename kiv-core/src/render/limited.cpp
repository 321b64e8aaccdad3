/*
 * Holds copies of its inputs and builds the environment from them at the first request. The State
 * sits behind a pointer because a once_flag can't be moved, while a Limited can. A moved-from
 * Limited has no State, so environment() mustn't be called on it.
 */
#include "kiv-core/src/render/limited.h"

#include <mutex>

#include "kiv-core/src/render/render_names.h"
#include "lib/jinja/environment.h"

namespace kiv {

struct Limited::State {
    RunContext context;
    nlohmann::ordered_json variables;
    VarOverrides overrides;
    std::once_flag built;
    std::unique_ptr<jinja::Environment> env;
};

Limited::Limited(const RunContext& context, const nlohmann::ordered_json& variables,
                 const VarOverrides& overrides)
    : state_(std::make_unique<State>()) {
    state_->context = context;
    state_->variables = variables;
    state_->overrides = overrides;
}

Limited::~Limited() = default;
Limited::Limited(Limited&&) noexcept = default;

const jinja::Environment& Limited::environment() const {
    State& state = *state_;
    // Threads arriving during the build wait for it.
    std::call_once(state.built, [&state] {
        state.env =
            std::make_unique<jinja::Environment>(jinja::Settings{.undefined = jinja::Undefined::strict});
        register_limited_names(*state.env, state.context, state.variables, state.overrides);
    });
    return *state.env;
}

}  // namespace kiv
