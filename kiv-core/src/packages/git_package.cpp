/*
 * Clones a repository into a temporary folder, learns its name and commit there, and then swaps a
 * finished copy into the project's package folder. The name comes from the manifest, so the
 * destination is unknown until the clone is done, and the caller's name check sits between the
 * two. Scope guards own the temporary folders and clear them on each return path.
 */
#include "kiv-core/src/packages/git_package.h"

#include <fmt/format.h>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/packages/manifest.h"
#include "kiv-core/src/packages/package_tree.h"
#include "kiv-core/src/packages/run_git.h"
#include "lib/os/atomic_write.h"
#include "lib/os/process.h"
#include "lib/os/unique_folder.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Removes its folder when it goes out of scope, whichever way the install ends.
class RemovedAtEnd {
  public:
    explicit RemovedAtEnd(fs::path folder) : folder_(std::move(folder)) {}
    // Also runs after the folder has been renamed away; by then nothing is left at the path.
    ~RemovedAtEnd() { remove_dir_tree(folder_); }
    // A copy would delete the same folder a second time, perhaps while the first is still in use.
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

  private:
    fs::path folder_;
};

struct Clone {
    std::string name;
    std::string commit;
};

// The target must not begin with `-`: it stands before the `--` of the checkout and would be read
// as an option. entry_source refuses such revisions in the dependency files.
base::Result<Clone> clone_at(const std::string& url, const std::string& target, const fs::path& folder) {
    const std::string clone[] = {"clone", "--quiet", "--", url, folder.string()};
    if (auto cloned = run_git(clone); !cloned) return std::unexpected(cloned.error());
    // The trailing `--` makes the target a revision, never a path, and keeps branch names working.
    const std::string checkout[] = {"checkout", target, "--"};
    if (auto checked_out = run_git(checkout, folder); !checked_out)
        return std::unexpected(checked_out.error());
    // Read after the checkout, so a tag or branch name is turned into the one commit it stood for.
    // That commit goes into the marker and back to the caller.
    const std::string rev_parse[] = {"rev-parse", "HEAD"};
    auto commit = run_git(rev_parse, folder);
    if (!commit) return std::unexpected(commit.error());
    if (!is_commit_id(*commit))
        return base::fail(fmt::format("git rev-parse HEAD: `{}` isn't a commit id", *commit));
    auto name = read_package_manifest(folder);
    if (!name) return std::unexpected(name.error());
    return Clone{std::move(*name), std::move(*commit)};
}

// The complete copy takes the package folder's place; the earlier folder goes only once the new
// one is there.
base::Result<void> move_into_place(const fs::path& staged, const fs::path& destination) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(destination, error))) {
        fs::rename(staged, destination, error);
        if (error) return base::fail(error.message());
        return {};
    }
    // Made in the same parent folder, so the renames stay within one directory and don't have to
    // cross file systems.
    auto old = os::make_unique_folder(destination.parent_path(),
                                      fmt::format(".{}.old-", destination.filename().string()));
    if (!old) return base::fail(old.error().message);
    RemovedAtEnd removed(*old);
    // The target is the empty folder just made, which POSIX lets a folder rename replace. From
    // here until the next rename nothing stands at the destination.
    fs::rename(destination, *old, error);
    if (error) return base::fail(error.message());
    fs::rename(staged, destination, error);
    if (!error) return {};
    // A second error code, so that putting the earlier folder back doesn't overwrite the failure
    // that is returned.
    std::error_code ignored;
    fs::rename(*old, destination, ignored);
    return base::fail(error.message());
}

base::Result<void> place_package(const fs::path& clone, const fs::path& packages, const Clone& cloned) {
    const fs::path destination = packages / cloned.name;
    auto staged = os::make_unique_folder(packages, "." + cloned.name + ".new-");
    if (!staged)
        return base::fail(
            fmt::format("can't install into {}: {}", destination.string(), staged.error().message));
    RemovedAtEnd removed(*staged);
    // Copied, not renamed: the clone is in the temporary folder, which may be on another file
    // system, where a rename fails.
    if (auto copied = copy_dir_recursive(clone, *staged); !copied)
        return base::fail(
            fmt::format("can't install into {}: {}", destination.string(), copied.error().message));
    // Written before the move, so a package never appears at its destination without its marker.
    // The message names the final path, as the staged one is about to vanish.
    if (auto marked = os::write_atomic(*staged / commit_marker_name, cloned.commit); !marked)
        return base::fail(
            fmt::format("{}: {}", (destination / commit_marker_name).string(), marked.error().message));
    if (auto moved = move_into_place(*staged, destination); !moved)
        return base::fail(
            fmt::format("can't install into {}: {}", destination.string(), moved.error().message));
    return {};
}

}  // namespace

fs::path source_package_dir(const fs::path& project_folder, std::string_view name) {
    return project_folder / "kiv_deps" / "packages" / name;
}

// Trailing separators go first, or `.git` wouldn't be at the end in `team/utils.git/`. The cut at
// the last `/`, `\` or `:` then leaves `utils`. Dropping the other characters keeps the result to
// a single path component; it can be empty, as for `/`, so use it as part of a name and not as a
// whole one.
std::string repository_name(std::string_view url) {
    while (!url.empty() && (url.back() == '/' || url.back() == '\\')) url.remove_suffix(1);
    if (url.ends_with(".git")) url.remove_suffix(4);
    if (std::size_t separator = url.find_last_of("/\\:"); separator != std::string_view::npos)
        url.remove_prefix(separator + 1);
    std::string name;
    for (char c : url) {
        if (is_name_character(c)) name += c;
    }
    return name;
}

base::Result<InstalledPackage> install_git_package(const fs::path& project_folder, const std::string& url,
                                                   const std::string& target, const NameCheck& check_name) {
    const fs::path packages = project_folder / "kiv_deps" / "packages";
    std::error_code error;
    fs::create_directories(packages, error);
    if (error) return base::fail(fmt::format("can't create {}: {}", packages.string(), error.message()));

    // A fresh folder of our own: on a shared temporary folder nobody can have put anything there.
    const std::string prefix =
        fmt::format("kiv-package-{}-{}-", os::current_process_id(), repository_name(url));
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) return base::fail(fmt::format("can't find the temporary folder: {}", error.message()));
    auto clone = os::make_unique_folder(temporary, prefix);
    if (!clone)
        return base::fail(fmt::format("can't create a folder for the clone: {}", clone.error().message));
    RemovedAtEnd removed(*clone);

    auto cloned = clone_at(url, target, *clone);
    if (!cloned) return std::unexpected(cloned.error());
    // An empty function means no check. A refusal here costs just the clone, which the guard
    // removes.
    if (check_name) {
        if (auto refused = check_name(cloned->name)) return base::fail(std::move(*refused));
    }
    if (auto placed = place_package(*clone, packages, *cloned); !placed)
        return std::unexpected(placed.error());
    return InstalledPackage{std::move(cloned->name), std::move(cloned->commit)};
}

}  // namespace kiv
