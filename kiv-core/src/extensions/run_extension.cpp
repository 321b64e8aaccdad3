/*
 * Finds the program behind a companion subcommand, runs it in the foreground and turns its end
 * into an exit code. The search passes a ProgramChoice along: either a path, or a finished
 * ExtensionRun that run_extension_command returns as it is. The project's declared extensions are
 * read once and given to both the installed and the registry search, so that a pin holds in
 * either. What the user typed serves twice: to find the project folder, and as the companion's own
 * arguments.
 */
#include "kiv-core/src/extensions/run_extension.h"

#include <algorithm>
#include <expected>

#include <fmt/format.h>

#include "kiv-core/src/extensions/extension_folders.h"
#include "kiv-core/src/extensions/extension_record.h"
#include "kiv-core/src/packages/extensions.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "lib/os/list_folder.h"
#include "lib/os/process.h"
#include "lib/os/read_file.h"
#include "lib/os/system.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

using Kind = ExtensionInstallOutcome::Kind;

// The program to start, or how the command ends without one.
using ProgramChoice = std::expected<fs::path, ExtensionRun>;

// Wraps the ending as the error side of ProgramChoice, so that a search step can return it
// directly in place of a path.
std::unexpected<ExtensionRun> ends_with(int exit_code, std::optional<std::string> error) {
    return std::unexpected(ExtensionRun{exit_code, std::move(error)});
}

// The pointer leads into `declared`, so it holds only while that vector lives and isn't changed.
const ExtensionEntry* declared_named(const std::vector<ExtensionEntry>& declared, std::string_view name) {
    const auto found = std::find_if(declared.begin(), declared.end(),
                                    [&](const ExtensionEntry& entry) { return entry.name == name; });
    return found == declared.end() ? nullptr : &*found;
}

// The version of an installed extension folder that runs: the project's pin, else `current`.
std::optional<semver::Version> installed_version(const fs::path& folder, const ExtensionEntry* pin) {
    // Stays empty when there is no pin and `current` can't be read or is longer than 4096 bytes.
    // Empty text is no version, so the caller passes over the folder.
    std::string text;
    if (pin) {
        // A pin is taken without a look at `current`. When the pinned version isn't on disk, the
        // extension is passed over even if another version is installed, and the registry step can
        // then install the pinned one.
        text = pin->version;
    } else if (auto current = os::read_file_bounded(folder / "current", 4096); current && current->whole) {
        text = std::move(current->bytes);
    }
    auto version = semver::parse_version(text::trim_white_space(text));
    if (!version) return std::nullopt;
    return std::move(*version);
}

// The executable of the first installed extension, in byte order of the folder names, that
// provides the subcommand and whose version folder holds it.
std::optional<fs::path> installed_program(std::string_view subcommand,
                                          const std::vector<ExtensionEntry>& declared) {
    const fs::path folder = extensions_dir(home_config_dir());
    auto listed = os::list_folder(folder);
    // A folder that can't be listed, such as one not yet created, counts as nothing installed and
    // not as a failure, so the search moves on to the registry.
    if (!listed) return std::nullopt;
    std::vector<std::string> names;
    for (os::FolderEntry& entry : *listed)
        if (!entry.error) names.push_back(std::move(entry.name));
    // A folder listing comes in no promised order. Sorting makes the choice the same on each run
    // when two extensions provide the same subcommand.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const auto version = installed_version(folder / name, declared_named(declared, name));
        if (!version) continue;
        // The folder name is built from the parsed version and not from the raw text, so a line
        // break after the version in `current` can't end up in the path.
        const fs::path version_folder = folder / name / semver::version_text(*version);
        // The record is read from the folder of the version that would run, since the command
        // belongs to a version and may differ between two of them.
        const std::string provided = provided_command(name, read_record_command(version_folder));
        const fs::path executable = version_folder / extension_executable_name(name);
        if (provided == subcommand && regular_file_exists(executable)) return executable;
    }
    return std::nullopt;
}

// Looks for the first record by the command it provides, which needn't be the extension's name,
// then installs that extension. The project's pin decides the version; without one the choice is
// left to install_extension_version.
ProgramChoice program_from_registry(std::string_view subcommand, const std::vector<ExtensionEntry>& declared,
                                    bool accept_proprietary, const ExtensionInstallSettings& settings) {
    auto extensions = load_extension_registry();
    if (!extensions) return ends_with(2, extensions.error().message);
    const auto provider =
        std::find_if(extensions->begin(), extensions->end(), [&](const Extension& extension) {
            return provided_command(extension.name, extension.command) == subcommand;
        });
    if (provider == extensions->end())
        return ends_with(2, fmt::format("no extension provides `kiv {}` in this registry", subcommand));
    // A view into the pin's text, which find_program's `declared` keeps alive until the
    // installation has returned.
    std::optional<std::string_view> pinned;
    if (const ExtensionEntry* pin = declared_named(declared, provider->name)) pinned = pin->version;
    auto outcome = install_extension_version(*provider, pinned, accept_proprietary, settings);
    if (!outcome) return ends_with(2, outcome.error().message);
    switch (outcome->kind) {
        case Kind::installed:
            return outcome->executable;
        case Kind::declined:
            return ends_with(1, std::nullopt);
        // Goes on to the message after the switch. For subcommand "mcp" and provider "foo" it says
        // that `kiv mcp` needs the foo extension and names both commands that get past the
        // question.
        case Kind::needs_consent:
            break;
    }
    return ends_with(
        2, fmt::format("`kiv {0}` needs the {1} extension, which isn't installed; run `kiv {0} "
                       "--accept-proprietary` or `kiv extension install {1}` after reviewing its licence",
                       subcommand, provider->name));
}

// The order is the rule here: the override variable beats an installed extension, and the registry
// is loaded only when neither gives a program. The override's path isn't looked at here, so a
// wrong one shows up later as a failure to start.
ProgramChoice find_program(std::string_view subcommand, const std::vector<std::string>& args,
                           bool accept_proprietary, const ExtensionInstallSettings& settings) {
    auto declared = read_declared_extensions(companion_project_folder(args));
    if (!declared) return ends_with(2, declared.error().message);
    // Set to anything, the empty text too, the variable names the program.
    if (auto program = os::environment_variable(override_variable(subcommand).c_str()))
        return fs::path(*program);
    if (auto program = installed_program(subcommand, *declared)) return *program;
    return program_from_registry(subcommand, *declared, accept_proprietary, settings);
}

// Clamps where a plain cut to eight bits would wrap: 300 gives 255, not 44.
int limited_exit_code(std::uint32_t code) {
    const auto signed_code = static_cast<std::int32_t>(code);
    return std::clamp(signed_code, 0, 255);
}

}  // namespace

std::string override_variable(std::string_view subcommand) {
    std::string name = "KIV_";
    // Only a to z are changed, whatever the locale; other characters stay, so "foo-bar" gives
    // "KIV_FOO-BAR_BIN".
    for (char c : subcommand) name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return name + "_BIN";
}

std::vector<std::string> companion_arguments(const std::vector<std::string>& args,
                                             const std::optional<fs::path>& kiv_program) {
    const bool given = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "--kiv-bin" || arg.starts_with("--kiv-bin=");
    });
    std::vector<std::string> arguments;
    if (!given && kiv_program) arguments = {"--kiv-bin", kiv_program->string()};
    arguments.insert(arguments.end(), args.begin(), args.end());
    return arguments;
}

fs::path companion_project_folder(const std::vector<std::string>& args) {
    // The bound `i + 1` passes over a last "--project-dir" that has no value after it. This form
    // is searched through all the arguments first, so "--project-dir=a --project-dir b" gives "b".
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--project-dir") return args[i + 1];
    for (const std::string& arg : args)
        if (arg.starts_with("--project-dir=")) return arg.substr(std::string_view("--project-dir=").size());
    return ".";
}

ExtensionRun run_extension_command(std::string_view subcommand, const std::vector<std::string>& args,
                                   bool accept_proprietary, const ExtensionInstallSettings& settings,
                                   const std::optional<fs::path>& kiv_program) {
    auto program = find_program(subcommand, args, accept_proprietary, settings);
    if (!program) return program.error();
    os::SpawnOptions options;
    options.program = *program;
    options.args = companion_arguments(args, kiv_program);
    // The companion shares this program's console: its streams, and its process group, so that
    // the terminal's Ctrl-C reaches it too.
    options.pipe_stdin = options.pipe_stdout = options.pipe_stderr = false;
    // The companion must stay in this group for the reason above; in a group of its own the
    // terminal's Ctrl-C would miss it.
    options.own_process_group = false;
    auto spawned = os::spawn(options);
    if (!spawned) return {2, fmt::format("cannot start {}: {}", program->string(), spawned.error().message)};
    auto status = spawned->child.wait();
    if (!status) return {2, fmt::format("cannot wait for {}: {}", program->string(), status.error().message)};
    return {limited_exit_code(status->code), std::nullopt};
}

}  // namespace kiv
