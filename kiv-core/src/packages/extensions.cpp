/*
 * Collects the extensions of the dependency files into one list, stopping at the first failure.
 * Each file is read, checked as UTF-8, parsed and converted; its entries then pass the name and
 * version checks before they are added. The set of names seen spans both files, so a name may
 * appear once in the two together.
 */
#include "kiv-core/src/packages/extensions.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kiv-core/src/config/node.h"
#include "kiv-core/src/packages/declarations.h"
#include "lib/os/read_file.h"
#include "lib/semver/version.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

std::string with_line(const std::string& message, std::optional<std::uint64_t> line) {
    return line ? fmt::format("{} at line {}", message, *line) : message;
}

base::Result<std::vector<ExtensionEntry>> file_extensions(const fs::path& path) {
    auto bytes = os::read_whole_file(path);
    if (!bytes) return base::fail(bytes.error().message);
    if (!text::is_utf8_text(*bytes)) return base::fail("stream did not contain valid UTF-8");
    auto root = parse_yaml_node(text::skip_utf8_bom(*bytes));
    if (!root)
        return base::fail(
            fmt::format("invalid {}: {}", path.string(), with_line(root.error().message, root.error().line)));
    // An empty document declares nothing and isn't an error; it has to be caught before the
    // conversion.
    if (root->kind == RawKind::null) return std::vector<ExtensionEntry>{};
    auto file = dependencies_file_from_node(*root, root->line);
    if (!file)
        return base::fail(
            fmt::format("invalid {}: {}", path.string(), with_line(file.error().message, file.error().line)));
    return std::move(file->extensions);
}

}  // namespace

bool is_valid_extension_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

base::Result<std::vector<ExtensionEntry>> read_declared_extensions(const fs::path& project_folder) {
    std::vector<ExtensionEntry> result;
    std::set<std::string> names;
    for (std::string_view file_name : dependency_file_names) {
        const fs::path path = project_folder / file_name;
        std::error_code error;
        // The link itself is looked at, not its target: a dangling link counts as present and goes
        // on to the read, while a file that isn't there is skipped.
        if (!fs::exists(fs::symlink_status(path, error))) continue;
        auto extensions = file_extensions(path);
        if (!extensions) return std::unexpected(extensions.error());
        for (ExtensionEntry& entry : *extensions) {
            // The order matters: a malformed name is refused before it gets into the set. A repeat
            // is noticed because insert reports that nothing was added.
            if (!is_valid_extension_name(entry.name) || !names.insert(entry.name).second)
                return base::fail("extension names must be valid and unique");
            // Parsed just as a check; the entry keeps its version text as written.
            if (auto version = semver::parse_version(entry.version); !version)
                return base::fail(fmt::format("extension `{}` needs an exact version: {}", entry.name,
                                              version.error().message));
            result.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace kiv
