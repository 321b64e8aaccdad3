// Reading the parse results of the subcommands into their argument records.
#include <fmt/format.h>

#include "kiv-cli/src/main/command_args.h"
#include "lib/cli/values.h"

namespace kiv {
namespace {

// The bare std::unexpected converts to an ArgsResult of whatever type the caller returns, so one
// helper serves them all.
std::unexpected<std::string> not_provided(std::string_view id) {
    return std::unexpected(fmt::format("the following required argument was not provided: {}", id));
}

// Turns an absent value into an error that names the id as the parser knows it, such as
// `sql_file`, not the spelling the user types.
ArgsResult<std::string> required_value(const cli::Matches& m, std::string_view id) {
    auto v = m.value(id);
    if (!v) return not_provided(id);
    return *v;
}

std::optional<std::filesystem::path> optional_path(const cli::Matches& m, std::string_view id) {
    if (auto v = m.value(id)) return std::filesystem::path(*v);
    return std::nullopt;
}

// Keeps the assignments in the order given and does not merge repeated names, so two for the same
// name give two entries. The first one that fails to parse ends the read with its error, and those
// already collected are dropped.
ArgsResult<std::vector<VarAssignment>> read_vars(const cli::Matches& m) {
    std::vector<VarAssignment> vars;
    for (const auto& text : m.values("vars")) {
        auto pair = parse_var_assignment(text);
        if (!pair) return std::unexpected(pair.error());
        vars.push_back(std::move(*pair));
    }
    return vars;
}

// Cannot fail: an absent value and one that parse_output_format does not accept both end as text.
OutputFormat read_output_format(const cli::Matches& m) {
    return parse_output_format(m.value("output").value_or("text")).value_or(OutputFormat::text);
}

}  // namespace

// The record is filled by position, so these arguments must follow the field order of
// ValidateArgs. The four flags share one type, and swapping two of them would still compile. The
// other brace-filled records in this namespace carry the same risk.
ArgsResult<ValidateArgs> read_validate_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    return ValidateArgs{m.values("selector"), m.values("select"), std::move(*project), m.flag("json"),
                        m.flag("live"),       m.value("set"),     m.flag("strict"),    m.flag("all_targets")};
}

ArgsResult<CompileArgs> read_compile_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    return CompileArgs{m.values("selector"), m.values("select"), std::move(*project), m.value("set")};
}

ArgsResult<QueryArgs> read_query_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    auto profile = required_value(m, "profile");
    if (!profile) return std::unexpected(profile.error());
    auto sql_file = required_value(m, "sql_file");
    if (!sql_file) return std::unexpected(sql_file.error());
    // An absent max_rows goes through the same parser as typed input, as the text 1000, so there
    // is a single path to the number. Text that does not parse is returned as an error and never
    // replaced by the default.
    auto max_rows = cli::parse_ranged_number({}, m.value("max_rows").value_or("1000"));
    if (!max_rows) return std::unexpected(max_rows.error());
    return QueryArgs{std::move(*project),
                     *profile,
                     *sql_file,
                     {optional_path(m, "output_file"), optional_path(m, "output_json")},
                     *max_rows};
}

ArgsResult<CatalogArgs> read_catalog_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    auto profile = required_value(m, "profile");
    if (!profile) return std::unexpected(profile.error());
    auto tables_file = required_value(m, "tables_file");
    if (!tables_file) return std::unexpected(tables_file.error());
    // The inner braces fill a nested record with the two optional output paths; either, both or
    // neither may be set.
    return CatalogArgs{std::move(*project),
                       *profile,
                       *tables_file,
                       {optional_path(m, "output_file"), optional_path(m, "output_json")}};
}

ArgsResult<McpArgs> read_mcp_args(const cli::Matches& m) {
    return McpArgs{m.flag("accept_proprietary"), m.values("args")};
}

ArgsResult<InstallArgs> read_install_args(const cli::Matches& m) {
    auto name = required_value(m, "name");
    if (!name) return std::unexpected(name.error());
    return InstallArgs{*name, m.flag("accept_proprietary")};
}

ArgsResult<CleanArgs> read_clean_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    // keep_runs is passed on as the user's text; no number is parsed here, so a malformed count is
    // not noticed at this point.
    return CleanArgs{*project_dir, m.flag("prune"), m.value("keep_runs"), m.value("target_path")};
}

ArgsResult<LsArgs> read_ls_args(const cli::Matches& m) {
    // Variables are read before the project directory, so when both are wrong the user sees the
    // error about the variable.
    auto vars = read_vars(m);
    if (!vars) return std::unexpected(vars.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    LsArgs args;
    args.selector = m.values("selector");
    args.select = m.values("select");
    args.set = m.value("set");
    args.schedule = m.value("schedule");
    args.output = read_output_format(m);
    // Two fallbacks are at work: the inner one supplies `report` when the option is absent, the
    // outer one covers a word that parse_resource_type does not accept.
    args.resource_type =
        parse_resource_type(m.value("resource_type").value_or("report")).value_or(ResourceType::report);
    args.target = m.value("target");
    args.vars = std::move(*vars);
    args.project_dir = *project_dir;
    args.profiles_dir = optional_path(m, "profiles_dir");
    args.target_path = m.value("target_path");
    return args;
}

ArgsResult<ScheduleLsArgs> read_schedule_ls_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    ScheduleLsArgs args;
    args.schedule = m.values("schedule");
    args.select = m.values("select");
    args.from = m.value("from");
    args.to = m.value("to");
    // Without the option, args.limit keeps the default that ScheduleLsArgs gives it. When given,
    // the lower bound is inclusive: `1` passes, while `0` is returned as an error.
    if (auto text = m.value("limit")) {
        auto limit = cli::parse_ranged_number({.lower = {cli::BoundKind::included, 1}}, *text);
        if (!limit) return std::unexpected(limit.error());
        args.limit = *limit;
    }
    args.split = m.flag("split");
    args.output = read_output_format(m);
    args.project_dir = *project_dir;
    args.profiles_dir = optional_path(m, "profiles_dir");
    return args;
}

ArgsResult<InitArgs> read_init_args(const cli::Matches& m) {
    return InitArgs{optional_path(m, "profiles_dir")};
}

ArgsResult<NewArgs> read_new_args(const cli::Matches& m) {
    auto dir = required_value(m, "dir");
    if (!dir) return std::unexpected(dir.error());
    // Only the directory is required. Leaving out the other two gives a profile called `warehouse`
    // that uses the `duckdb` plugin.
    return NewArgs{*dir, m.value("profile").value_or("warehouse"), m.value("plugin").value_or("duckdb")};
}

ArgsResult<DepsArgs> read_deps_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    return DepsArgs{m.flag("accept_proprietary"), *project_dir, optional_path(m, "profiles_dir")};
}

ArgsResult<UpdateArgs> read_update_args(const cli::Matches& m) {
    return UpdateArgs{m.value("version"), m.flag("check")};
}

ArgsResult<ExplainArgs> read_explain_args(const cli::Matches& m) {
    auto code = required_value(m, "code");
    if (!code) return std::unexpected(code.error());
    return ExplainArgs{*code};
}

ArgsResult<HistoryArgs> read_history_args(const cli::Matches& m) {
    auto report = required_value(m, "report");
    if (!report) return std::unexpected(report.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    // An absent binding stays absent here, so the code that uses the record can tell "none named"
    // from a named one.
    return HistoryArgs{
        *report,      m.value("binding"),    m.flag("latest"), m.flag("path"), read_output_format(m),
        *project_dir, m.value("target_path")};
}

ArgsResult<UnlockArgs> read_unlock_args(const cli::Matches& m) {
    auto report = required_value(m, "report");
    if (!report) return std::unexpected(report.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    // Unlike read_history_args, an absent binding becomes the name `default`, so the receiver
    // cannot tell whether the user typed it or left it out.
    return UnlockArgs{*report, m.value("binding").value_or("default"), m.flag("yes"), *project_dir,
                      m.value("target_path")};
}

}  // namespace kiv
