#pragma once
// The fixed table of built-in error codes, their kinds, and the exit code of each kind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

enum class ErrorKind : std::uint8_t {
    usage,
    config,
    plugin,
    refused,
    connection,
    auth,
    query,
    delivery,
    internal,
    cancelled,
    timed_out,
};

// The kind's name, as written in messages and JSON (`timed_out` keeps its underscore).
std::string_view error_kind_text(ErrorKind kind);
// The kind whose name equals the text exactly.
std::optional<ErrorKind> parse_error_kind(std::string_view text);
int exit_code_of(ErrorKind kind);

// The built-in codes in table order; the enumerator value is the code's index.
enum class DiagnosticCode : std::uint8_t {
    yaml_syntax,
    io_error,
    project_file_missing,
    invalid_project,
    invalid_report,
    unknown_key,
    removed_key,
    invalid_field,
    missing_field,
    invalid_folder_config,
    unknown_folder,
    invalid_timezone,
    invalid_locale,
    invalid_target_path,
    target_path_on_workspace,
    target_path_unwritable,
    unrecognized_yaml,
    duplicate_report_name,
    conflicting_declaration,
    missing_queries,
    invalid_query_name,
    unknown_query,
    duplicate_sql_name,
    unused_query,
    duplicate_output,
    invalid_output_option,
    invalid_destination_option,
    invalid_connection_setting,
    unknown_connection_key,
    invalid_template,
    missing_template,
    invalid_cell,
    jinja_syntax,
    parse_failed,
    compile_failed,
    compile_needs_run,
    unknown_ref,
    ref_cycle,
    duplicate_ref_name,
    unresolved_var,
    unset_env_var,
    unknown_run_attribute,
    removed_template_name,
    unmanaged_report,
    unmanaged_side_effect,
    duplicate_set,
    unknown_set,
    unknown_default_set,
    exclude_and_queries,
    profile_and_sets,
    invalid_profiles,
    invalid_profile,
    invalid_profile_value,
    profiles_sources_renamed,
    profiles_missing,
    unknown_profile,
    target_mismatch,
    no_connection,
    connection_conflict,
    missing_target_entry,
    setup_on_other_connection,
    invalid_source,
    duplicate_source,
    duplicate_source_table,
    duplicate_source_column,
    source_key_not_supported,
    unknown_source,
    ambiguous_selector,
    invalid_selector,
    selector_matches_nothing,
    invalid_schedule,
    duplicate_schedule_name,
    schedule_moved,
    schedule_no_time,
    schedule_needs_anchor,
    schedule_seconds,
    schedule_too_frequent,
    schedule_path_clash,
    schedule_timezone_mismatch,
    invalid_timing,
    duplicate_timing_name,
    unknown_timing,
    unused_timing,
    invalid_lookup,
    duplicate_lookup,
    run_failed,
    run_cancelled,
    run_in_progress,
    run_timed_out,
    connection_failed,
    query_failed,
    no_result_set,
    render_failed,
    format_failed,
    delivery_failed,
    invalid_plugin_declaration,
    invalid_version_constraint,
    conflicting_plugin_constraints,
    conflicting_plugin_sources,
    moved_plugin_declaration,
    undeclared_plugin,
    plugin_not_installed,
    plugin_not_found,
    plugin_install_failed,
    options_unchecked,
    invalid_packages,
    invalid_package,
    duplicate_package,
    conflicting_packages,
    package_missing,
    misplaced_packages,
    package_name_clash,
};

inline constexpr std::size_t diagnostic_code_count = 112;

// Every built-in code, in table order.
DiagnosticCode diagnostic_code_at(std::size_t index);

// The texts are borrowed from the read-only table and live for the whole program.
std::string_view code_name(DiagnosticCode code);
std::string_view code_summary(DiagnosticCode code);
std::string_view code_explanation(DiagnosticCode code);
ErrorKind code_kind(DiagnosticCode code);

// The code whose name equals the text exactly (case-sensitive, whole text); none otherwise.
std::optional<DiagnosticCode> code_by_name(std::string_view text);

// A code reported by a plugin, kept as the plugin wrote it, such as `postgres/auth-failed`.
struct PluginErrorCode {
    std::string code;
    ErrorKind kind = ErrorKind::internal;

    bool operator==(const PluginErrorCode&) const = default;
};

// A plugin's kind name that is missing or not one of the eleven kinds becomes `internal`.
PluginErrorCode plugin_error_code(std::string code, std::optional<std::string_view> kind_name);

// The code of one failure: built in, or supplied by a plugin.
using ErrorCode = std::variant<DiagnosticCode, PluginErrorCode>;

std::string_view error_code_name(const ErrorCode& code);
ErrorKind error_kind_of(const ErrorCode& code);

}  // namespace kiv
