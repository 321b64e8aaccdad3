/*
 * Downloads the registry's index and parses its JSON into an `Index`. The `read_` functions nest
 * as the document does, index, package, version, artifact, and each fills an object owned by its
 * caller. The index's own location travels down with them because the addresses in an artifact are
 * judged against it. The first error stops the parse, and `parse_plugin_index` then returns a
 * message instead of the partly filled index.
 */
#include "kiv-core/src/plugins/plugin_index.h"

#include <array>

#include <fmt/format.h>

#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/index_addresses.h"
#include "kiv-core/src/plugins/version_field.h"
#include "lib/base/mismatch.h"
#include "lib/http/url.h"
#include "lib/json/fields.h"

namespace kiv {

namespace {

using json::Read;
using json::Reader;

// Used only to list the choices in the error for an unknown kind; `parse_plugin_kind` decides what
// is accepted, so the two must agree.
constexpr std::array<std::string_view, 3> kind_words = {"source", "format", "destination"};

// An address that the index at `location` may name.
Read<void> read_address(Reader& reader, std::string_view location, std::string& into) {
    auto address = reader.string();
    if (!address) return std::unexpected(address.error());
    // The address is stored only after this check, so an address that reaches an `Artifact` has
    // passed it.
    if (auto refused = refused_index_address(location, *address)) return reader.fail(std::move(*refused));
    into = std::move(*address);
    return {};
}

Read<void> read_artifact(Reader& reader, std::string_view location, Artifact& artifact) {
    const json::Field fields[] = {
        {"url", [&](Reader& r) { return read_address(r, location, artifact.url); }, true},
        json::optional_field("sha256", artifact.sha256),
        {"sha256_url",
         [&](Reader& r) -> Read<void> {
             // A null leaves the optional empty, the same as leaving the field out. Otherwise
             // `emplace` makes the string first and `read_address` fills it; if that fails, the
             // whole index is dropped.
             if (r.null()) return {};
             return read_address(r, location, artifact.sha256_url.emplace());
         }},
    };
    return reader.record("struct Artifact", fields);
}

Read<void> read_version(Reader& reader, std::string_view location, IndexVersion& version) {
    const json::Field fields[] = {
        version_field("version", version.version),
        json::optional_field("protocol", version.protocol),
        {"artifacts",
         [&](Reader& r) {
             // Platform names aren't checked here, so a key this program doesn't know does no
             // harm: the install looks up only its own `platform_key`.
             return r.map([&](std::string platform, Reader& entry) -> Read<void> {
                 Artifact artifact;
                 if (auto read = read_artifact(entry, location, artifact); !read) return read;
                 // A platform written twice keeps its last artifact.
                 version.artifacts[std::move(platform)] = std::move(artifact);
                 return {};
             });
         },
         true},
    };
    return reader.record("struct IndexVersion", fields);
}

// Null counts as no kind, while a word that isn't a kind fails the whole index.
Read<void> read_kind(Reader& reader, std::optional<PluginKind>& kind) {
    if (reader.null()) return {};
    auto word = reader.string();
    if (!word) return std::unexpected(word.error());
    kind = parse_plugin_kind(*word);
    if (!kind) return reader.fail(base::unknown_variant_text(*word, base::one_of_text(kind_words)));
    return {};
}

// One entry that doesn't parse as a plugin id fails the list, and with it the index; no entry is
// skipped.
Read<void> read_provides(Reader& reader, std::vector<PluginId>& provides) {
    return reader.list([&](Reader& entry) -> Read<void> {
        auto text = entry.string();
        if (!text) return std::unexpected(text.error());
        auto id = parse_plugin_id(*text);
        if (!id) return entry.fail(id.error().message);
        provides.push_back(std::move(*id));
        return {};
    });
}

Read<void> read_package(Reader& reader, std::string_view location, RegistryPackage& package) {
    // Kept outside `package` until the record is read to its end, because JSON fields may come in
    // any order and the name may follow the kind. With the name `csv`, the kind `source` and no
    // `provides`, the package ends up providing the source `csv`; with a filled `provides`, the
    // kind adds nothing.
    std::optional<PluginKind> kind;
    const json::Field fields[] = {
        json::required_field("name", package.name),
        {"kind", [&](Reader& r) { return read_kind(r, kind); }},
        json::optional_field("description", package.description),
        {"provides", [&](Reader& r) { return read_provides(r, package.provides); }},
        {"versions",
         [&](Reader& r) {
             return r.list([&](Reader& entry) {
                 // The new element is filled in place. The reference stays good because the vector
                 // grows again only when the next entry is read.
                 return read_version(entry, location, package.versions.emplace_back());
             });
         },
         true},
    };
    if (auto read = reader.record("struct RawPackage", fields); !read) return read;
    // A single-plugin package may name only its kind: it provides that plugin under its own name.
    if (package.provides.empty() && kind) package.provides.push_back(PluginId{*kind, package.name});
    return {};
}

Read<void> read_index(Reader& reader, std::string_view location, Index& index) {
    const json::Field fields[] = {
        json::required_field("schema", index.schema),
        {"plugins",
         [&](Reader& r) {
             // Packages keep the document's order, which decides which one `find_registry_package`
             // returns when a name occurs twice.
             return r.list(
                 [&](Reader& entry) { return read_package(entry, location, index.plugins.emplace_back()); });
         },
         true},
    };
    return reader.record("struct Index", fields);
}

}  // namespace

base::Result<Index> parse_plugin_index(std::string_view text, std::string_view location) {
    Index index;
    auto read =
        json::read_document(text, [&](Reader& reader) { return read_index(reader, location, index); });
    // The address is masked since it goes into a message shown to users.
    if (!read)
        return base::fail(fmt::format("the plugin registry at {} isn't a valid index: {}",
                                      http::masked_url(location), read.error().text()));
    return index;
}

// The same location is used for the download and for judging the addresses inside, so text parsed
// by itself must be given the location it came from.
base::Result<Index> fetch_plugin_index(std::string_view location) {
    auto document = http_download(location);
    if (!document) return std::unexpected(document.error());
    return parse_plugin_index(*document, location);
}

// Keeps no index between calls, so a caller with several questions should hold on to the result.
base::Result<Index> load_default_registry_index() { return fetch_plugin_index(registry_url()); }

}  // namespace kiv
