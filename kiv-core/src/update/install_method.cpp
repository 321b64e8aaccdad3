/*
 * Works out the install kind by running cheap path tests first and file reads last.
 * detect_install_method returns at the first rule that holds, so the order decides: a copy below
 * scoop/apps is Scoop's even when a release archive's receipt lies beside it. Records go through
 * read_record, where a failed read simply means that the rule doesn't hold. Only a receipt with
 * source `pypi` leads on to python_tool, which splits uv, pipx and pip.
 */
#include "kiv-core/src/update/install_method.h"

#include <algorithm>

#include "kiv-core/src/update/install_receipt.h"
#include "kiv-core/src/update/path_components.h"
#include "kiv-core/src/update/pip_python.h"
#include "kiv-core/src/update/toolchain_record.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// The records are a few hundred bytes; anything past this is no record.
constexpr std::size_t max_record_bytes = 16 << 20;

std::optional<std::string> read_record(const fs::path& path) {
    auto read = os::read_file_bounded(path, max_record_bytes);
    // A read that isn't whole is dropped, so a record is never parsed from its first part alone.
    if (!read || !read->whole) return std::nullopt;
    return std::move(read->bytes);
}

bool installed_by_toolchain(const fs::path& executable, const ToolchainInstaller& installer) {
    const fs::path folder = executable.parent_path();
    // The record lies two levels up, so the executable's folder needs a parent of its own. /kiv
    // stops here because the parent of / is / again; /opt/tc/bin/kiv goes on and looks in /opt/tc.
    if (folder == executable || folder.parent_path() == folder) return false;
    const auto record = read_record(folder.parent_path() / installer.record_file);
    return record && detect_toolchain_install(*record, installer);
}

InstallMethod python_tool(const fs::path& executable, const std::vector<std::string>& components) {
    if (has_component_pair(components, "uv", "tools") || path_under_env_dir(executable, "UV_TOOL_DIR"))
        return {InstallKind::uv};
    if (has_component_pair(components, "pipx", "venvs") || path_under_env_dir(executable, "PIPX_HOME"))
        return {InstallKind::pipx};
    // What is left of the `pypi` copies counts as pip's, the one kind that fills `python`.
    return {InstallKind::pip, find_pip_python(executable)};
}

InstallMethod from_receipt(const fs::path& executable, const std::vector<std::string>& components) {
    const auto text = read_record(executable.parent_path() / receipt_file_name);
    const auto receipt = text ? read_receipt(*text) : std::nullopt;
    // A receipt without a `schema` key also reads as schema 0, so it is refused here even when its
    // source is known.
    if (!receipt || receipt->schema == 0) return {InstallKind::unrecognised};
    if (receipt->source == "release_archive") return {InstallKind::release_archive};
    if (receipt->source == "pypi") return python_tool(executable, components);
    return {InstallKind::unrecognised};
}

}  // namespace

InstallMethod detect_install_method(const fs::path& executable, const ToolchainInstaller& installer) {
    // Compared before lower-casing, so `cellar` doesn't match.
    if (std::ranges::any_of(executable, [](const fs::path& component) { return component == "Cellar"; }))
        return {InstallKind::homebrew};
    const std::vector<std::string> components = lowercase_components(executable);
    if (has_component_pair(components, "scoop", "apps") || path_under_env_dir(executable, "SCOOP") ||
        path_under_env_dir(executable, "SCOOP_GLOBAL"))
        return {InstallKind::scoop};
    if (installed_by_toolchain(executable, installer)) return {InstallKind::toolchain};
    return from_receipt(executable, components);
}

std::string install_method_label(InstallKind kind, const ToolchainInstaller& installer) {
    switch (kind) {
        case InstallKind::pip:
            return "pip";
        case InstallKind::uv:
            return "uv";
        case InstallKind::pipx:
            return "pipx";
        case InstallKind::homebrew:
            return "Homebrew";
        case InstallKind::scoop:
            return "Scoop";
        case InstallKind::toolchain:
            return installer.name;
        case InstallKind::release_archive:
        case InstallKind::unrecognised:
            // Neither kind has a package manager to name, so the label is empty.
            break;
    }
    return "";
}

}  // namespace kiv
