/*
 * Declares the options common to project commands and reads them into a ProjectArgs. The ids are
 * the contract between add_project_args and read_project_args: a changed id must change in both.
 * Options that weren't given stay empty in the record, which lets later steps look at environment
 * variables and project settings. Variable assignments go through one parser, both in the option's
 * check and in the reading.
 */
#include "kiv-cli/src/args/project_args.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "lib/text/white_space.h"

namespace kiv {

// Splits at the first `=` and trims only the name: ` region = a=b` gives the name `region` and the
// value ` a=b`, leading blank included. `x=` is accepted with an empty value, while `=x` and a
// text without `=` are refused.
std::expected<VarAssignment, std::string> parse_var_assignment(std::string_view text) {
    const auto refused = [&] { return std::unexpected(fmt::format("expected NAME=VALUE, got `{}`", text)); };
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return refused();
    const std::string_view name = text::trim_white_space(text.substr(0, eq));
    if (name.empty()) return refused();
    return VarAssignment{std::string(name), std::string(text.substr(eq + 1))};
}

cli::Arg var_option(std::string help) {
    cli::Arg a = text_option("vars", "var", "NAME=VALUE", std::move(help));
    a.repeatable = true;
    // Only the error matters here; the parsed pair is thrown away and made again by the reader,
    // since the check can return nothing but a message.
    a.check = [](std::string_view text) -> std::optional<std::string> {
        auto pair = parse_var_assignment(text);
        if (!pair) return pair.error();
        return std::nullopt;
    };
    return a;
}

void add_project_args(cli::Command& command) {
    cli::Arg project_dir = path_option("project_dir", "project-dir", "PROJECT_DIR",
                                       "Project directory (default: the current directory)");
    project_dir.default_value = std::string(1, '.');
    command.arg(std::move(project_dir));
    command.arg(path_option("profiles_dir", "profiles-dir", "PROFILES_DIR",
                            "Directory holding profiles.yml (default: $KIV_PROFILES_DIR, then the project "
                            "directory if it has a profiles.yml, then ~/.kiv)"));
    command.arg(cli::flag("no_auto_install", "no-auto-install",
                          "Fail instead of installing declared plugins that are missing"));
    // The target, the target path and the time zone are built with text_option, so non_empty isn't
    // set on them as it is on the two folder options above.
    command.arg(text_option(
        "target", "target", "TARGET",
        "The run's target (environment), `target.name` in templates: every profile uses its entry for it "
        "(default: $KIV_TARGET; without either, each profile uses its own `target:`, else `dev`)"));
    command.arg(text_option("target_path", "target-path", "PATH",
                            "Where KIV writes its generated files (default: $KIV_TARGET_PATH, then "
                            "`target_path` in kiv_project.yml, then target/). A local or mounted path, "
                            "absolute or relative to the project root. Unrelated to `--target`"));
    command.arg(var_option(
        "Set a variable for `var()`, overriding every other level: `--var name=value`. The value is YAML 1.2 "
        "(`false`, `5`, `[a, b]` are typed); quote it to keep text: `--var x='\"false\"'`"));
    command.arg(text_option("timezone", "timezone", "TIMEZONE",
                            "The run's timezone (IANA name, e.g. Australia/Sydney), above every `timezone:` "
                            "setting (default: $KIV_TIMEZONE)"));
}

std::expected<ProjectArgs, std::string> read_project_args(const cli::Matches& matches) {
    ProjectArgs args;
    auto project_dir = matches.value("project_dir");
    if (!project_dir)
        return std::unexpected<std::string>("the following required argument was not provided: project_dir");
    args.project_dir = *project_dir;
    // The `if` keeps profiles_dir empty when the option is absent, so that absence stays distinct
    // from a given folder.
    if (auto v = matches.value("profiles_dir")) args.profiles_dir = *v;
    args.no_auto_install = matches.flag("no_auto_install");
    args.target = matches.value("target");
    args.target_path = matches.value("target_path");
    for (const auto& text : matches.values("vars")) {
        auto pair = parse_var_assignment(text);
        if (!pair) return std::unexpected(pair.error());
        // Repeated names are kept as separate entries; project_load_options later lets the last
        // one win.
        args.vars.push_back(std::move(*pair));
    }
    args.timezone = matches.value("timezone");
    return args;
}

}  // namespace kiv
