#pragma once
// The reduced environment for values that choose a connection or a source: rendered before
// any connection is open, so nothing in it reaches a connection, a source or another template.

#include <memory>

#include <nlohmann/json.hpp>

#include "kiv-core/src/render/run_context.h"
#include "kiv-core/src/render/var_functions.h"

namespace jinja {
class Environment;
}

namespace kiv {

class Limited {
  public:
    Limited(const RunContext& context, const nlohmann::ordered_json& variables,
            const VarOverrides& overrides);
    ~Limited();
    Limited(Limited&&) noexcept;

    // Built at the first call, from any thread: most values that choose a connection hold no
    // template syntax, and a load decides thousands of Bindings.
    const jinja::Environment& environment() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kiv
