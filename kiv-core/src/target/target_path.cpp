/*
 * Chooses the target folder from flag, variable, setting or default, and supplies the path
 * comparisons that the choice rests on. resolve_target_path expands and normalises the written
 * text, then refusal compares it with the project. Those comparisons go through absolute_path
 * first and below second, since below matches names only and knows nothing of links. The path
 * handed back keeps its links; the resolved form is used just for judging.
 */
#include "kiv-core/src/target/target_path.h"

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/engine/environment.h"
#include "lib/os/system.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Checked in this order, and the name that matches appears in the refusal.
constexpr std::array<std::string_view, 4> reserved_folders = {"reports", "macros", "lookups", "kiv_deps"};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A scheme of two characters or more before "://": a drive letter is no scheme.
bool is_url(std::string_view text) {
    const std::size_t marker = text.find("://");
    if (marker == std::string_view::npos || marker < 2 || !is_ascii_letter(text[0])) return false;
    for (char c : text.substr(0, marker)) {
        const bool digit = c >= '0' && c <= '9';
        if (!is_ascii_letter(c) && !digit && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

fs::path expand_home(const std::string& text) {
    if (text != "~" && !text.starts_with("~/") && !text.starts_with("~\\")) return fs::path(text);
    fs::path home = os::home_folder().value_or(fs::path());
    if (text == "~") return home;
    // The rest is joined without its separator, as a leading "/" would make it absolute and
    // discard `home`.
    return home / text.substr(2);
}

// Component by component: the part of `path` below `base`, or none.
std::optional<fs::path> below(const fs::path& base, const fs::path& path) {
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // a trailing separator
        // Names must match whole: `/a/bc` is not below `/a/b`.
        if (p == path.end() || *p != *b) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    // Empty when both paths are the same folder, which callers must keep apart from nullopt.
    return rest;
}

std::optional<std::string> refusal(const fs::path& project_folder, const fs::path& target) {
    const fs::path project = absolute_path(project_folder);
    const fs::path chosen = absolute_path(target);
    // An optional equals a plain path only when it holds one, so "not below" doesn't pass for the
    // root. This test precedes the next one, which would also match equal folders.
    if (below(project, chosen) == fs::path()) {
        return "is the project root; generated files can't mix with the project's sources";
    }
    if (below(chosen, project))
        return "contains the project; pick a folder outside it, or one inside it such as `target`";
    for (std::string_view folder : reserved_folders) {
        // `project` is the base here, while the test before has `chosen` as the base: the first
        // argument is always the outer folder.
        if (below(project / folder, chosen))
            return fmt::format("is inside `{}/`; generated files there would be read as project files",
                               folder);
    }
    return std::nullopt;
}

}  // namespace

std::string_view target_path_source_text(TargetPathSource source) {
    switch (source) {
        case TargetPathSource::flag:
            return "--target-path";
        case TargetPathSource::environment:
            return "KIV_TARGET_PATH";
        case TargetPathSource::project_setting:
            return "`target_path` in kiv_project.yml";
        case TargetPathSource::default_path:
            break;
    }
    return "the default target path";
}

std::expected<ResolvedTargetPath, std::string> resolve_target_path(
    const fs::path& project_folder, const std::optional<std::string>& flag,
    const std::optional<std::string>& setting) {
    const std::optional<std::string> variable = env_non_empty("KIV_TARGET_PATH");
    std::string written;
    TargetPathSource source = TargetPathSource::default_path;
    // A flag that is present wins even when empty; it is then refused as blank instead of giving
    // way to the variable.
    if (flag) {
        written = *flag;
        source = TargetPathSource::flag;
    } else if (variable) {
        written = *variable;
        source = TargetPathSource::environment;
    } else if (setting) {
        written = *setting;
        source = TargetPathSource::project_setting;
    } else {
        // The default leaves here, before the blank, URL and folder checks.
        return ResolvedTargetPath{project_folder / "target", TargetPathSource::default_path};
    }
    auto fail = [&](std::string_view reason) {
        return std::unexpected(
            fmt::format("{}: target path `{}` {}", target_path_source_text(source), written, reason));
    };
    if (text::trim_white_space(written).empty()) return fail("is empty");
    if (is_url(written)) {
        return fail(
            "is a URL; the target path must be a local or mounted path (a Databricks Volume under "
            "/Volumes/..., an NFS/EFS share, a gcsfuse mount). To copy outputs to object storage, deliver "
            "them with a destination");
    }
    fs::path chosen = expand_home(written);
    // Comes after the expansion: `~/out` is absolute by now when the home folder is, and must not
    // be joined to the project.
    if (chosen.is_relative()) chosen = project_folder / chosen;
    chosen = normalize_path(chosen);
    if (auto reason = refusal(project_folder, chosen)) return fail(*reason);
    return ResolvedTargetPath{std::move(chosen), source};
}

// Builds the result part by part without touching the disk: `a/./b/../c` gives `a/c`, and `a/..`
// gives the empty path.
fs::path normalize_path(const fs::path& path) {
    fs::path out;
    for (const fs::path& part : path) {
        if (part == ".") continue;
        if (part.empty()) continue;  // a trailing separator
        if (part == "..") {
            // The root is never removed, and a `..` that was kept can't be cancelled by the next
            // one, so `../../x` stays whole.
            const bool removable = out.has_relative_path() && out.filename() != "..";
            if (removable)
                out = out.parent_path();
            else
                out /= part;
            continue;
        }
        out /= part;
    }
    return out;
}

fs::path absolute_path(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code error;
    fs::path full = fs::absolute(path, error);
    if (error) full = path;
    // Takes out `..` before links are followed: `link/../x` means the `x` beside the link, not
    // beside the folder it leads to.
    full = normalize_path(full);
    std::vector<fs::path> missing;
    fs::path existing = full;
    // Strips the last name until the remainder exists. With `/data/link` leading to `/mnt` and
    // nothing below it, `/data/link/new/out` collects "out" and "new" and returns `/mnt/new/out`.
    for (;;) {
        fs::path real = fs::canonical(existing, error);
        if (!error) {
            // Walked backwards, because the names were collected from the end of the path.
            for (auto name = missing.rbegin(); name != missing.rend(); ++name) real /= *name;
            return real;
        }
        // Nothing is left to strip, so the normalised path is returned without links resolved.
        if (!existing.has_relative_path() || existing.filename().empty()) return full;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
}

// With links followed on both sides, a path that leaves `base` through a link gives none even
// though its text starts with the base.
std::optional<fs::path> path_inside(const fs::path& base, const fs::path& path) {
    return below(absolute_path(base), absolute_path(path));
}

}  // namespace kiv
