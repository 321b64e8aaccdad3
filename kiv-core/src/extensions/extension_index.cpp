/*
 * Turns the registry document into extension records and names the subcommand each one provides.
 * The readers are nested like the document: the index reads extensions, an extension its versions,
 * a version its artifacts by platform, and the first fault is passed up through all of them. The
 * parser then checks the schema and drops records of other kinds, so callers get either the
 * complete filtered list or one error.
 */
#include "kiv-core/src/extensions/extension_index.h"

#include <fmt/format.h>

#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/version_field.h"
#include "lib/json/fields.h"

namespace kiv {

namespace {

using json::Read;
using json::Reader;

// The fields refer to members of the caller's artifact, which must therefore outlive the `record`
// call that fills them.
Read<void> read_artifact(Reader& reader, ExtensionArtifact& artifact) {
    const json::Field fields[] = {
        json::required_field("url", artifact.url),
        json::required_field("sha256", artifact.sha256),
        json::optional_field("minisig", artifact.minisig),
    };
    return reader.record("struct ExtensionArtifact", fields);
}

Read<void> read_version(Reader& reader, Extension::Version& version) {
    const json::Field fields[] = {
        version_field("version", version.version),
        {"artifacts",
         [&](Reader& r) {
             return r.map([&](std::string platform, Reader& entry) -> Read<void> {
                 // The artifact is filled apart and enters the map only once it has been read in
                 // full.
                 ExtensionArtifact artifact;
                 if (auto read = read_artifact(entry, artifact); !read) return read;
                 // A platform written twice keeps its last artifact.
                 version.artifacts[std::move(platform)] = std::move(artifact);
                 return {};
             });
         },
         true},
    };
    return reader.record("struct Version", fields);
}

Read<void> read_extension(Reader& reader, Extension& extension) {
    const json::Field fields[] = {
        json::required_field("name", extension.name),
        json::required_field("kind", extension.kind),
        json::required_field("license", extension.license),
        json::required_field("proprietary_license", extension.proprietary_license),
        json::optional_field("command", extension.command),
        {"versions",
         [&](Reader& r) {
             // Each version is appended empty and filled in place; one left half-filled by a fault
             // is never seen, because the parser then returns the error and not the list.
             return r.list(
                 [&](Reader& entry) { return read_version(entry, extension.versions.emplace_back()); });
         },
         true},
    };
    return reader.record("struct Extension", fields);
}

Read<void> read_index(Reader& reader, std::uint32_t& schema, std::vector<Extension>& extensions) {
    const json::Field fields[] = {
        json::required_field("schema", schema),
        {"extensions",
         [&](Reader& r) {
             return r.list([&](Reader& entry) { return read_extension(entry, extensions.emplace_back()); });
         }},
    };
    return reader.record("struct ExtensionIndex", fields);
}

}  // namespace

base::Result<std::vector<Extension>> parse_extension_index(std::string_view text) {
    std::uint32_t schema = 0;
    std::vector<Extension> extensions;
    auto read =
        json::read_document(text, [&](Reader& reader) { return read_index(reader, schema, extensions); });
    if (!read) return base::fail("invalid extension registry: " + read.error().text());
    // This comes after the whole document has been read, so a document of another schema whose
    // records don't fit these fields reports the reading fault instead.
    if (schema != 2) return base::fail("unsupported extension registry schema");
    // Filtering last means that records of other kinds have already been checked in full; the
    // order of those kept doesn't change.
    std::erase_if(extensions, [](const Extension& extension) { return extension.kind != "extension"; });
    return extensions;
}

base::Result<std::vector<Extension>> load_extension_registry() {
    auto document = http_download(registry_url());
    if (!document) return std::unexpected(document.error());
    return parse_extension_index(*document);
}

std::string provided_command(std::string_view name, const std::optional<std::string>& command) {
    // A given command is taken as it stands, even with a leading "kiv-" or when empty.
    if (command) return *command;
    // "kiv-lint" provides `lint`, while "lint" stays as it is; only one prefix is removed.
    if (name.starts_with("kiv-")) name.remove_prefix(4);
    return std::string(name);
}

}  // namespace kiv
