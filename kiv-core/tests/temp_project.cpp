/*
 * Builds a throwaway project on disk for loader tests and turns the result of a load into text
 * that can be compared. The constructor makes a base folder holding the project and a home folder
 * and shields the load from the caller's environment; `file` and `folder` fill the project and can
 * be chained; `load` and `findings` then run the loader and print its diagnostics. The destructor
 * removes the base folder with everything in it.
 */
#include "kiv-core/tests/temp_project.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv::testing {

namespace fs = std::filesystem;

TempProject::TempProject() {
    std::string pattern = (fs::temp_directory_path() / "kiv-project-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and `pattern` holds the
    // real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    root_ = base_ / "project";
    home_ = base_ / "home";
    fs::create_directories(root_);
    fs::create_directories(home_);
    // A value from the developer's shell would otherwise steer the load and change its findings.
    for (const char* name : {"KIV_TARGET", "KIV_TARGET_PATH", "KIV_PROFILES_DIR", "KIV_PLUGINS_DIR",
                             "KIV_REGISTRY_URL", "KIV_HTTP_TIMEOUT", "USERPROFILE"})
        environment_.unset(name);
    environment_.set("HOME", home_.string());
}

// Uses the overloads that report through an error code, as an exception leaving a destructor would
// end the test program.
TempProject::~TempProject() {
    std::error_code error;
    // Folders a test made unreadable are opened again so that they can be removed.
    for (auto it =
             fs::recursive_directory_iterator(base_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        // The iterator enters a folder only on the next increment, so access is added here just in
        // time. Links are skipped because fs::permissions follows them and could change a folder
        // outside the base.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(base_, error);
}

TempProject& TempProject::file(const std::string& relative, const std::string& text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A stream doesn't throw by default, so a file that couldn't be opened is noticed only here.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return *this;
}

TempProject& TempProject::folder(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return *this;
}

LoadResult TempProject::load(LoadOptions options) const {
    return load_project_with_target(root_, std::move(options));
}

LoadResult TempProject::load(LoadOptions options, const LoaderServices& services) const {
    return load_project_with_target(root_, std::move(options), services);
}

std::string TempProject::findings(const LoadResult& result) const {
    const std::string base = base_.string();
    std::vector<std::string> texts;
    for (const Diagnostic* diagnostic : sorted_diagnostics(result.diagnostics)) {
        std::string text = diagnostic_text(*diagnostic);
        for (std::size_t at; (at = text.find(base)) != std::string::npos;)
            text.replace(at, base.size(), "$TMP");
        texts.push_back(std::move(text));
    }
    return lines(texts);
}

std::string TempProject::load_findings(LoadOptions options) const {
    return findings(load(std::move(options)));
}

std::string lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The separator goes before a line, so the text has no newline at its end.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace kiv::testing
