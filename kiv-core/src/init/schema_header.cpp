/*
 * Builds the schema comment line from the program's version and the kind of file, so a change of
 * major or minor version changes the address while a patch release keeps it.
 */
#include "kiv-core/src/init/schema_header.h"

#include <string_view>

#include <fmt/format.h>

#include "kiv-core/src/build/build_identity.h"

namespace kiv {

namespace {

std::string_view kind_name(SchemaKind kind) {
    switch (kind) {
        case SchemaKind::project:
            return "project";
        case SchemaKind::dependencies:
            return "dependencies";
        case SchemaKind::report:
            return "report";
        case SchemaKind::timings:
            return "timings";
    }
    // Reached just for a value outside the enumerators; the switch has no default.
    return "project";
}

// "0.4" for the version 0.4.4: its text up to the second ".".
std::string_view schema_version(std::string_view program_version) {
    // Without a second dot the inner search gives `npos` and the whole text is kept, so `0.4`
    // stays `0.4`.
    const std::size_t first = program_version.find('.');
    if (first == std::string_view::npos) return program_version;
    return program_version.substr(0, program_version.find('.', first + 1));
}

}  // namespace

std::string schema_header_line(SchemaKind kind) {
    return fmt::format("# yaml-language-server: $schema={}/schemas/v{}/{}.schema.json\n", KIV_SCHEMA_URL,
                       schema_version(program_version()), kind_name(kind));
}

}  // namespace kiv
