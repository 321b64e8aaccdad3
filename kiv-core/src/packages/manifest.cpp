/*
 * Gets a macro package's name from the manifest in its folder. The bytes must be UTF-8,
 * manifest_name parses them and picks out the name, and is_package_name has the last word. A name
 * that is returned has therefore passed the rule for folder names.
 */
#include "kiv-core/src/packages/manifest.h"

#include <fmt/format.h>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/packages/package_name.h"
#include "lib/os/read_file.h"
#include "lib/text/utf8.h"
#include "lib/yaml/reader.h"

namespace kiv {

namespace {

// Other keys are the package's own business; only `name` is read.
base::Result<std::string> manifest_name(std::string_view text) {
    auto document = yaml::parse(text);
    if (!document) return base::fail(document.error().text());
    if (document->kind != yaml::Kind::map) {
        // An empty manifest parses as null and gets the same message as a map without the key.
        if (document->kind == yaml::Kind::null) return base::fail("missing field `name`");
        return base::fail(
            fmt::format("expected a map, found {} at line {}", found_word(*document), document->line));
    }
    for (const yaml::Entry& entry : document->entries) {
        if (entry.key.text != "name") continue;
        // A bare number is refused here, unlike in the lock reader, where text_of accepts its
        // written text.
        if (entry.value.kind == yaml::Kind::string) return entry.value.text;
        return base::fail(fmt::format("`name`: expected a string, found {} at line {}",
                                      found_word(entry.value), entry.key.line));
    }
    return base::fail("missing field `name`");
}

}  // namespace

base::Result<std::string> read_package_manifest(const std::filesystem::path& folder) {
    const std::filesystem::path manifest = folder / package_manifest_name;
    auto text = os::read_whole_file(manifest);
    // A file that is missing, can't be read or isn't UTF-8 gets the same message, without the
    // system's reason.
    if (!text || !text::is_utf8_text(*text))
        return base::fail(fmt::format("{} has no {}", folder.string(), package_manifest_name));
    auto name = manifest_name(*text);
    if (!name) return base::fail(fmt::format("{}: {}", manifest.string(), name.error().message));
    if (!is_package_name(*name)) {
        return base::fail(
            fmt::format("{}: package name `{}` must be letters, digits and `_`", manifest.string(), *name));
    }
    return name;
}

}  // namespace kiv
