#pragma once
// The macro packages a project can use, found where they were installed or declared.

#include <filesystem>
#include <string>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/packages/declarations.h"

namespace kiv {

struct MacroPackage {
    std::string name;                                // from its manifest
    std::filesystem::path dir;                       // the package folder
    std::vector<std::filesystem::path> macro_files;  // every `.sql` below `macros`, in path order

    bool operator==(const MacroPackage&) const = default;
};

// The declared packages that are usable, in declared order. A git package is looked up in
// kiv.lock by its address and used from its folder under kiv_deps/packages; a local one from
// its path. Every package that is missing, has a bad manifest or takes a name already taken is
// an error finding for its dependency file, and is left out. Nothing is installed here.
std::vector<MacroPackage> resolve_installed_packages(const std::filesystem::path& project_folder,
                                                     const std::vector<PackageDeclaration>& declared,
                                                     Diagnostics& diagnostics);

}  // namespace kiv
