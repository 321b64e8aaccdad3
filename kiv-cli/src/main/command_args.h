/*
 * Holds the plain records that a subcommand's words are turned into. A declare_* function sets up
 * a command's arguments, the parser produces a cli::Matches, and the read_* function for that
 * command turns it into a record or an error text. The records are data with defaults and make no
 * checks of their own, so a rule between two options has to be kept where they are declared or
 * read. An optional member can tell an option that was left out from one that was given, while a
 * member with an initializer just starts at its default.
 */
#pragma once
// The argument records of the subcommands other than `run` and `plugin`, each with the
// declaration of its command and the reading of its parse result.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/main/enums.h"
#include "kiv-cli/src/main/project_args.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct ValidateArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    ProjectArgs project;
    bool json = false;
    bool live = false;
    std::optional<std::string> set;
    bool strict = false;
    bool all_targets = false;
};

struct CompileArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    ProjectArgs project;
    std::optional<std::string> set;
};

// `--output-file`, or its deprecated old name `--output-json`: exactly one is given.
struct OutputFileArgs {
    // The record can hold neither path or both, so the type does not enforce the rule of exactly
    // one. The two names have separate slots, and code that wants the path has to consider both.
    std::optional<std::filesystem::path> output_file;
    std::optional<std::filesystem::path> output_json;
};

struct QueryArgs {
    ProjectArgs project;
    std::string profile;
    std::filesystem::path sql_file;
    OutputFileArgs output;
    // Stays at 1000 unless a reader overwrites it. The type is unsigned, so a negative count has
    // no representation here.
    std::uint64_t max_rows = 1000;
};

struct CatalogArgs {
    ProjectArgs project;
    std::string profile;
    std::filesystem::path tables_file;
    OutputFileArgs output;
};

struct McpArgs {
    bool accept_proprietary = false;
    std::vector<std::string> args;
};

struct InstallArgs {
    std::string name;
    bool accept_proprietary = false;
};

struct CleanArgs {
    std::filesystem::path project_dir = ".";
    bool prune = false;
    std::optional<std::string> keep_runs;
    std::optional<std::string> target_path;
};

// Carries the project directory, profiles directory, target and vars as members of its own instead
// of a ProjectArgs, so a change to ProjectArgs does not reach this record.
struct LsArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    std::optional<std::string> set;
    std::optional<std::string> schedule;
    OutputFormat output = OutputFormat::text;
    ResourceType resource_type = ResourceType::report;
    std::optional<std::string> target;
    std::vector<VarAssignment> vars;
    std::filesystem::path project_dir = ".";
    std::optional<std::filesystem::path> profiles_dir;
    std::optional<std::string> target_path;
};

// Takes a list of schedules, where LsArgs takes at most one. The window bounds stay as text here,
// so a malformed `from` or `to` is not ruled out by the type.
struct ScheduleLsArgs {
    std::vector<std::string> schedule;
    std::vector<std::string> select;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::uint64_t> limit;
    bool split = false;
    OutputFormat output = OutputFormat::text;
    std::filesystem::path project_dir = ".";
    std::optional<std::filesystem::path> profiles_dir;
};

struct InitArgs {
    std::optional<std::filesystem::path> profiles_dir;
};

struct NewArgs {
    std::filesystem::path dir;
    std::string profile = "warehouse";
    std::string plugin = "duckdb";
};

struct DepsArgs {
    bool accept_proprietary = false;
    std::filesystem::path project_dir = ".";
    std::optional<std::filesystem::path> profiles_dir;
};

struct UpdateArgs {
    std::optional<std::string> version;
    bool check = false;
};

struct ExplainArgs {
    std::string code;
};

struct HistoryArgs {
    std::string report;
    std::optional<std::string> binding;
    bool latest = false;
    bool path = false;
    OutputFormat output = OutputFormat::text;
    std::filesystem::path project_dir = ".";
    std::optional<std::string> target_path;
};

// The binding starts as "default", whereas HistoryArgs leaves it empty when none is named, so only
// the history record can express that no binding was chosen.
struct UnlockArgs {
    std::string report;
    std::string binding = "default";
    bool yes = false;
    std::filesystem::path project_dir = ".";
    std::optional<std::string> target_path;
};

// Each declares the arguments (and subcommands) of the command of its name.
void declare_validate(cli::Command& c);
void declare_compile(cli::Command& c);
void declare_query(cli::Command& c);
void declare_catalog(cli::Command& c);
void declare_mcp(cli::Command& c);
void declare_extension(cli::Command& c);
void declare_clean(cli::Command& c);
void declare_ls(cli::Command& c);
void declare_schedule(cli::Command& c);
void declare_init(cli::Command& c);
void declare_new(cli::Command& c);
void declare_deps(cli::Command& c);
void declare_system(cli::Command& c);
void declare_explain(cli::Command& c);
void declare_history(cli::Command& c);
void declare_unlock(cli::Command& c);

// The error side is bare message text without the command it belongs to; the caller adds the
// subcommand path when it builds a CliError.
template <typename T>
using ArgsResult = std::expected<T, std::string>;

// Each reader expects the matches of its command's own level. For the install, schedule ls and
// update records that is the level below `extension`, `schedule` and `system`, not the group's.
ArgsResult<ValidateArgs> read_validate_args(const cli::Matches& m);
ArgsResult<CompileArgs> read_compile_args(const cli::Matches& m);
ArgsResult<QueryArgs> read_query_args(const cli::Matches& m);
ArgsResult<CatalogArgs> read_catalog_args(const cli::Matches& m);
ArgsResult<McpArgs> read_mcp_args(const cli::Matches& m);
ArgsResult<InstallArgs> read_install_args(const cli::Matches& m);
ArgsResult<CleanArgs> read_clean_args(const cli::Matches& m);
ArgsResult<LsArgs> read_ls_args(const cli::Matches& m);
ArgsResult<ScheduleLsArgs> read_schedule_ls_args(const cli::Matches& m);
ArgsResult<InitArgs> read_init_args(const cli::Matches& m);
ArgsResult<NewArgs> read_new_args(const cli::Matches& m);
ArgsResult<DepsArgs> read_deps_args(const cli::Matches& m);
ArgsResult<UpdateArgs> read_update_args(const cli::Matches& m);
ArgsResult<ExplainArgs> read_explain_args(const cli::Matches& m);
ArgsResult<HistoryArgs> read_history_args(const cli::Matches& m);
ArgsResult<UnlockArgs> read_unlock_args(const cli::Matches& m);

}  // namespace kiv
