#include "kiv-core/src/render/compiled_templates.h"

#include "lib/jinja/environment.h"

namespace kiv {

jinja::Result<std::shared_ptr<const jinja::Template>> CompiledTemplates::get(const jinja::Environment& env,
                                                                             std::string name,
                                                                             std::string source) {
    // The name's length in front keeps a name and a source apart.
    std::string key = std::to_string(name.size()) + ':' + name + source;
    {
        std::lock_guard lock(mutex_);
        if (auto found = kept_.find(key); found != kept_.end()) return found->second;
    }
    auto compiled = env.compile(std::move(name), std::move(source));
    if (!compiled) return compiled;
    std::lock_guard lock(mutex_);
    return kept_.try_emplace(std::move(key), std::move(*compiled)).first->second;
}

}  // namespace kiv
