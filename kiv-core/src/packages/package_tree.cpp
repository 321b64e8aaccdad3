/*
 * Copies and removes file trees. For a copy, the source is resolved to its real path once, and
 * copy_folder hands that root down from folder to folder to test each symbolic link against it. A
 * failed copy leaves behind what was already copied, while removal carries on past errors where it
 * can.
 */
#include "kiv-core/src/packages/package_tree.h"

#include <fmt/format.h>

namespace kiv {

namespace fs = std::filesystem;

namespace {

std::unexpected<base::Error> fail_on(const fs::path& path, const std::error_code& error) {
    return base::fail(fmt::format("{}: {}", path.string(), error.message()));
}

// Works on path components alone, so both paths must already be canonical. With root `/a/b`,
// `/a/bc` gives `../bc` and is outside, while the root itself gives `.` and counts as inside.
bool is_within(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// Where the link leads, followed to its end through every link on the way, lies inside the root.
// A dangling link counts by where its missing part would be.
bool link_stays_inside(const fs::path& link, const fs::path& real_root) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    // An absolute target is refused even if it points into the source, since the copied link would
    // still lead back there.
    if (error || target.is_absolute()) return false;
    const fs::path reached = fs::weakly_canonical(link.parent_path() / target, error);
    return !error && is_within(reached, real_root);
}

base::Result<void> copy_folder(const fs::path& source, const fs::path& destination,
                               const fs::path& real_root) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return fail_on(destination, error);
    fs::directory_iterator entries(source, error);
    if (error) return fail_on(source, error);
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path from = entries->path();
        const fs::path to = destination / from.filename();
        if (from.filename() == ".git") continue;
        // The link itself is examined and not its target; otherwise a link to a folder would be
        // walked into and copied as a folder.
        const fs::file_status status = entries->symlink_status(error);
        if (error) return fail_on(from, error);
        if (fs::is_symlink(status)) {
            if (!link_stays_inside(from, real_root)) continue;
            fs::copy_symlink(from, to, error);
        } else if (fs::is_directory(status)) {
            if (auto copied = copy_folder(from, to, real_root); !copied) return copied;
        } else {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        }
        if (error) return fail_on(from, error);
    }
    // A failed increment makes the iterator equal to the end and so leaves the loop; only this
    // test tells that from a folder read to its end.
    if (error) return fail_on(source, error);
    return {};
}

}  // namespace

void remove_dir_tree(const fs::path& folder) {
    std::error_code error;
    // For a link in the folder's place this reports the link, so its target's permissions aren't
    // changed and only the link is removed.
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::exists(status)) return;
    // A folder without write permission keeps its entries from being removed.
    if (fs::is_directory(status)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            // A separate error code keeps one failed change from ending the loop. The body runs
            // before the iterator steps into the folder, so the permission is there in time.
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(folder, error);
}

base::Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const fs::path real_root = fs::canonical(source, error);
    if (error) return fail_on(source, error);
    return copy_folder(source, destination, real_root);
}

}  // namespace kiv
