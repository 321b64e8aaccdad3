#pragma once
// The profiles that project files name without template syntax, each with the first place that
// names it, checked against profiles.yml once every file is read.

#include <map>
#include <string>
#include <string_view>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

struct ProfilePlace {
    OptionalFile file;
    OptionalLine line;
};

struct ProfileRefs {
    std::map<std::string, ProfilePlace> connections;  // byte order of names
    std::map<std::string, OptionalFile> destinations;
};

// A name holding "{{" or "{%" is known only when rendered and is not noted; the first place
// noted for a name stays.
void note_connection_profile(ProfileRefs& refs, std::string_view name, OptionalFile file, OptionalLine line);
void note_destination_profile(ProfileRefs& refs, std::string_view name, OptionalFile file);

}  // namespace kiv
