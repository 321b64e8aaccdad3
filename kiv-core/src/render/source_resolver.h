#pragma once
// Turning a declared source and table into the relation that `source()` writes: the names
// rendered in the Limited environment, the quoting settled, each outcome cached. Shared by
// every Renderer of a Binding and safe to use from several threads.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "kiv-core/src/project/source.h"
#include "kiv-core/src/render/source_relation.h"
#include "lib/base/result.h"

namespace kiv {

class Limited;

class SourceResolver {
  public:
    SourceResolver(std::map<std::string, Source> sources, std::shared_ptr<const Limited> limited)
        : sources_(std::move(sources)), limited_(std::move(limited)) {}

    // An outcome, error included, is worked out once per pair.
    base::Result<SourceRelation> resolve(std::string_view source, std::string_view table) const;

  private:
    base::Result<SourceRelation> work_out(const std::string& source, const std::string& table) const;

    std::map<std::string, Source> sources_;
    std::shared_ptr<const Limited> limited_;
    mutable std::mutex mutex_;
    mutable std::map<std::pair<std::string, std::string>, base::Result<SourceRelation>> cache_;
};

// None when the project declares no sources.
std::shared_ptr<const SourceResolver> make_source_resolver(const std::map<std::string, Source>& sources,
                                                           std::shared_ptr<const Limited> limited);

inline base::Result<SourceRelation> resolve_source_relation(const SourceResolver& resolver,
                                                            std::string_view source, std::string_view table) {
    return resolver.resolve(source, table);
}

// One of a source's names rendered in the Limited environment; empty is an error.
base::Result<std::string> render_source_value(const Limited& limited, std::string_view source,
                                              std::string_view label, const std::string& text);

}  // namespace kiv
