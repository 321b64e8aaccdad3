/*
 * Picks one target text by precedence, turns it into a path and refuses it when the folder would
 * clash with the project's sources. The text runs through choose_text, the blank and URL checks,
 * expand_home and unsuitable_reason, and its source travels along so that a refusal can name it.
 * Two forms of the path exist side by side: the one returned is only normalised, while the one
 * judged also has its links resolved.
 */
#include "kiv-core/src/target/target_folder.h"

#include <fmt/format.h>

#include "kiv-core/src/target/environment.h"
#include "kiv-core/src/target/target_paths.h"
#include "lib/os/system.h"
#include "lib/text/ascii.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// Holds the text as the user wrote it, since refusals quote it before any expansion.
struct ChosenText {
    std::string text;
    TargetPathSource source;
};

// The first source present wins even when its text is blank: an empty flag is not passed over for
// the variable but refused later as empty.
std::optional<ChosenText> choose_text(const std::optional<std::string>& flag_text,
                                      const std::optional<std::string>& setting_text) {
    if (flag_text) return ChosenText{*flag_text, TargetPathSource::flag};
    // The variable counts only when set, UTF-8 and not empty.
    if (auto variable = env_non_empty("KIV_TARGET_PATH"))
        return ChosenText{*variable, TargetPathSource::environment};
    if (setting_text) return ChosenText{*setting_text, TargetPathSource::project_setting};
    return std::nullopt;
}

// A scheme of two characters or more before "://", so a drive letter is no URL.
bool is_url(std::string_view text) {
    std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator < 2) return false;
    if (!text::is_ascii_letter(text[0])) return false;
    for (char c : text.substr(0, separator)) {
        if (!text::is_ascii_letter(c) && !text::is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Expands `~` only when it stands alone or before a separator; `~name/x` stays as written and is
// then treated as a relative path.
fs::path expand_home(const std::string& text) {
    bool lone = text == "~";
    bool leading = text.starts_with("~/") || text.starts_with("~\\");
    if (!lone && !leading) return fs::path(text);
    fs::path home = os::home_folder().value_or(fs::path());
    if (lone) return home;
    // Drops both the `~` and the separator: joining "/out" instead of "out" would replace the home
    // folder, as an absolute right side does.
    return home / text.substr(2);
}

// Expects both paths absolute with links resolved, because the comparisons here look at the names
// alone.
std::optional<std::string> unsuitable_reason(const fs::path& project, const fs::path& target) {
    // Comes first because a folder also counts as inside itself, so the next test would report the
    // project root as containing the project.
    if (same_path(target, project))
        return "is the project root; generated files can't mix with the project's sources";
    if (lexical_path_inside(target, project))
        return "contains the project; pick a folder outside it, or one inside it such as `target`";
    for (std::string_view reserved : reserved_project_folders) {
        // Whole names are compared: `reports` and `reports/out` are refused, `reports_old` is not.
        if (lexical_path_inside(project / reserved, target))
            return fmt::format("is inside `{}/`; generated files there would be read as project files",
                               reserved);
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

// The empty `real` tells the other overload that the folder is not resolved yet.
base::Result<ResolvedTarget> resolve_target_path(const fs::path& project_folder,
                                                 const std::optional<std::string>& flag_text,
                                                 const std::optional<std::string>& setting_text) {
    // Made canonical only when a chosen text is judged: the default path is not.
    return resolve_target_path(ResolvedFolder{project_folder, {}}, flag_text, setting_text);
}

base::Result<ResolvedTarget> resolve_target_path(const ResolvedFolder& project_folder,
                                                 const std::optional<std::string>& flag_text,
                                                 const std::optional<std::string>& setting_text) {
    std::optional<ChosenText> chosen = choose_text(flag_text, setting_text);
    // Returned before any check, so the default path is never refused.
    if (!chosen) return ResolvedTarget{project_folder.folder / "target", TargetPathSource::default_path};
    auto refuse = [&](std::string_view reason) {
        return base::fail(fmt::format("{}: target path `{}` {}", target_path_source_text(chosen->source),
                                      chosen->text, reason));
    };
    // Trimming serves this test only; the spaces around a text that isn't blank stay part of the
    // path.
    if (text::trim_white_space(chosen->text).empty()) return refuse("is empty");
    if (is_url(chosen->text))
        return refuse(
            "is a URL; the target path must be a local or mounted path (a Databricks Volume under "
            "/Volumes/..., an NFS/EFS share, a gcsfuse mount). To copy outputs to object storage, deliver "
            "them with a destination");
    fs::path expanded = expand_home(chosen->text);
    fs::path normalized =
        normalize_path(expanded.is_absolute() ? expanded : project_folder.folder / expanded);
    // Judged on absolute paths made before normalising: `.` in a project folder named `.` would
    // normalise to the empty path, which reads as a folder around every other.
    const ResolvedFolder project =
        project_folder.real.empty() ? resolve_folder(project_folder.folder) : project_folder;
    // Links below the project are followed for this check, so a target `out` that links to the
    // project's `reports` folder is refused although its written name looks harmless.
    if (auto reason = unsuitable_reason(
            project.real,
            absolute_path(project, expanded.is_absolute() ? expanded : project.real / expanded)))
        return refuse(*reason);
    return ResolvedTarget{normalized, chosen->source};
}

}  // namespace kiv
