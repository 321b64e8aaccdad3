#pragma once
// The first line of the starter YAML files, which points editors at the file's JSON schema.

#include <cstdint>
#include <string>

namespace kiv {

enum class SchemaKind : std::uint8_t { project, dependencies, report, timings };

// "# yaml-language-server: $schema=<schema base>/schemas/v<major>.<minor>/<kind>.schema.json\n",
// with the base a build setting and the numbers those of the program's own version.
std::string schema_header_line(SchemaKind kind);

}  // namespace kiv
