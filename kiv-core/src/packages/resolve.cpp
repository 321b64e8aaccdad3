#include "kiv-core/src/packages/resolve.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "kiv-core/src/packages/git_package.h"
#include "kiv-core/src/packages/installed_lookup.h"
#include "kiv-core/src/packages/manifest.h"
#include "kiv-core/src/packages/shown_url.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

struct Found {
    std::optional<fs::path> folder;
    std::string missing;  // the finding when there is no folder
};

Found package_folder(const fs::path& project_folder, const Lock& lock, const PackageSource& source) {
    std::error_code error;
    if (const auto* git = std::get_if<GitSource>(&source)) {
        auto entry = find_locked_package(lock, git->url);
        if (entry) {
            fs::path folder = source_package_dir(project_folder, entry->name);
            if (fs::is_directory(folder, error)) return {folder, {}};
        }
        return {std::nullopt,
                fmt::format("the package from {} isn't installed; run `kiv deps`", shown_url(git->url))};
    }
    const auto& local = std::get<LocalSource>(source);
    fs::path folder = project_folder / local.path;  // an absolute path replaces the project folder
    if (fs::is_directory(folder, error)) return {folder, {}};
    return {std::nullopt, fmt::format("local package `{}` doesn't exist", local.path)};
}

// Links are not followed, so a package's macros are the files inside it; what can't be listed is
// left out.
std::vector<fs::path> macro_files(const fs::path& package_folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(package_folder / "macros",
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->path().extension() == ".sql" && !it->is_directory(ignored)) files.push_back(it->path());
    }
    std::ranges::sort(files);
    return files;
}

}  // namespace

std::vector<MacroPackage> resolve_installed_packages(const fs::path& project_folder,
                                                     const std::vector<PackageDeclaration>& declared,
                                                     Diagnostics& diagnostics) {
    // A broken lock is reported by the steps that install; here every git package is then missing.
    const Lock lock = read_lock_file(project_folder).value_or(Lock{});
    std::vector<MacroPackage> packages;
    for (const PackageDeclaration& declaration : declared) {
        auto report = [&](DiagnosticCode code, std::string message) {
            push_error(diagnostics, code, declaration.file, std::nullopt, std::move(message));
        };
        Found found = package_folder(project_folder, lock, declaration.source);
        if (!found.folder) {
            report(DiagnosticCode::package_missing, std::move(found.missing));
            continue;
        }
        auto name = read_package_manifest(*found.folder);
        if (!name) {
            report(DiagnosticCode::invalid_package, name.error().message);
            continue;
        }
        auto taken = std::ranges::find(packages, *name, &MacroPackage::name);
        if (taken != packages.end()) {
            report(DiagnosticCode::duplicate_package,
                   fmt::format("two packages are named `{}` ({} and {})", *name, taken->dir.string(),
                               found.folder->string()));
            continue;
        }
        packages.push_back(MacroPackage{std::move(*name), *found.folder, macro_files(*found.folder)});
    }
    return packages;
}

}  // namespace kiv
