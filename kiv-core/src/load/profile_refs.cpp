/*
 * Keeps the profile names written literally in project files, where try_emplace leaves an earlier
 * entry alone, so a later finding points at the first mention.
 */
#include "kiv-core/src/load/profile_refs.h"

#include "kiv-core/src/secrets/secret_sources.h"

namespace kiv {

void note_connection_profile(ProfileRefs& refs, std::string_view name, OptionalFile file, OptionalLine line) {
    if (is_template_text(name)) return;
    refs.connections.try_emplace(std::string(name), ProfilePlace{std::move(file), line});
}

void note_destination_profile(ProfileRefs& refs, std::string_view name, OptionalFile file) {
    if (is_template_text(name)) return;
    refs.destinations.try_emplace(std::string(name), std::move(file));
}

}  // namespace kiv
