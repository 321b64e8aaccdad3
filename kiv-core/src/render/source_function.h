#pragma once
// source(source, table): the relation name of a declared table, quoted as its settings say,
// recorded for the run engine (which sources a query reads) and for run_query and columns
// (on which connection their SQL runs).

#include <memory>
#include <string>

#include "kiv-core/src/render/render_slots.h"
#include "lib/jinja/object.h"

namespace kiv {

class ProfileProvider;
class SourceResolver;

struct SourceFunctionScope {
    std::string connection_type;  // empty when not known
    std::shared_ptr<Locked<std::vector<SourceUse>>> source_uses;
    std::shared_ptr<Locked<std::vector<RenderedSource>>> rendered_sources;
    std::shared_ptr<const SourceResolver> resolver;   // none: the project declares no sources
    std::shared_ptr<const ProfileProvider> profiles;  // answers the quote text of a plugin type
    bool lenient = false;
};

jinja::Function source_function(SourceFunctionScope scope);

}  // namespace kiv
