#include "kiv-core/src/render/compiled_templates.h"

#include "lib/digest/sha256.h"
#include "lib/jinja/environment.h"

namespace kiv {

namespace {

// A short text is its own key; a long one (a generated query of many megabytes) is known by
// its digest, so that the cache doesn't keep a second copy of it. The first letter keeps the
// two kinds apart, the name's length keeps a name and a source apart.
std::string key_of(const std::string& name, const std::string& source) {
    constexpr std::size_t longest_kept_text = 64 * 1024;
    const bool whole = source.size() <= longest_kept_text;
    std::string key(1, whole ? 't' : 'd');
    key.append(std::to_string(name.size())).append(":").append(name);
    if (whole) return key.append(source);
    return key.append(digest::sha256_hex(source));
}

}  // namespace

jinja::Result<std::shared_ptr<const jinja::Template>> CompiledTemplates::get(const jinja::Environment& env,
                                                                             std::string name,
                                                                             std::string source) {
    std::string key = key_of(name, source);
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
