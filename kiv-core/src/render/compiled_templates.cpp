#include "kiv-core/src/render/compiled_templates.h"

#include "lib/digest/sha256.h"
#include "lib/jinja/environment.h"

namespace kiv {

namespace {

// A short text is its own key; a long one (a generated query of many megabytes) is known by
// its digest, so that the cache doesn't keep a second copy of it. The first letter keeps the
// two kinds apart, the name's length keeps a name and a source apart. The key is that of the
// prefix and the source joined.
std::string key_of(const std::string& name, std::string_view prefix, std::string_view source) {
    constexpr std::size_t longest_kept_text = 64 * 1024;
    const bool whole = prefix.size() + source.size() <= longest_kept_text;
    std::string key(1, whole ? 't' : 'd');
    key.append(std::to_string(name.size())).append(":").append(name);
    if (whole) return key.append(prefix).append(source);
    digest::Sha256 digest;
    digest.update(prefix);
    digest.update(source);
    return key.append(digest::to_hex(digest.finish()));
}

}  // namespace

jinja::Result<std::shared_ptr<const jinja::Template>> CompiledTemplates::get(const jinja::Environment& env,
                                                                             std::string name,
                                                                             std::string source) {
    return get(env, std::move(name), {}, std::make_shared<const std::string>(std::move(source)));
}

jinja::Result<std::shared_ptr<const jinja::Template>> CompiledTemplates::get(
    const jinja::Environment& env, std::string name, std::string_view prefix,
    std::shared_ptr<const std::string> source) {
    std::string key = key_of(name, prefix, *source);
    {
        std::lock_guard lock(mutex_);
        if (auto found = kept_.find(key); found != kept_.end()) return found->second;
    }
    auto compiled = env.compile(std::move(name), prefix, std::move(source));
    if (!compiled) return compiled;
    std::lock_guard lock(mutex_);
    return kept_.try_emplace(std::move(key), std::move(*compiled)).first->second;
}

}  // namespace kiv
