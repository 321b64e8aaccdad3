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

    const jinja::Environment& environment() const { return *env_; }

  private:
    std::unique_ptr<jinja::Environment> env_;
};

}  // namespace kiv
