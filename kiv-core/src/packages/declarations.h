#pragma once
// The packages a project declares in dependencies.yml and packages.yml: git repositories at a
// revision, and local folders.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

// The dependency files, in the order they are read and joined.
inline constexpr std::string_view dependency_file_names[] = {"dependencies.yml", "packages.yml"};

struct GitSource {
    std::string url;
    std::string revision;

    bool operator==(const GitSource&) const = default;
};

struct LocalSource {
    std::string path;  // relative to the project folder, or absolute

    bool operator==(const LocalSource&) const = default;
};

using PackageSource = std::variant<GitSource, LocalSource>;

struct PackageDeclaration {
    std::filesystem::path file;  // the declaring file, relative to the project folder
    PackageSource source;        // every text exactly as written

    bool operator==(const PackageDeclaration&) const = default;
};

// The `packages` sections of both files in declaration order, each package once. Every problem
// of an entry is an error finding at the line of its file's `packages:` key, and the entry is
// left out; a file that can't be read or isn't a dependency file contributes nothing, silently,
// since loading the project reports it.
std::vector<PackageDeclaration> read_dependencies_file(const std::filesystem::path& project_folder,
                                                       Diagnostics& diagnostics);

}  // namespace kiv
