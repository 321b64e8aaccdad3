/*
 * Reads the project document into a ProjectFile, one table row per key, and describes the result
 * from the same tables. project_file_from_node starts at project_fields, whose rows call the
 * readers above it for nested parts such as dispatch, flags and format options. The two name lists
 * are shared state in both directions: the readers turn a name into an enum value through them,
 * and describe turns the value back into the name.
 */
#include "kiv-core/src/config/project_file.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

// The order must match the enumerators of WeekStart, because the position found here is cast to
// the enum and the enum value is used as an index back into the list. "sunday" stands at 1, which
// is WeekStart::sunday.
constexpr std::string_view week_starts[] = {"monday", "sunday"};
// The same pairing holds with WeekNumbering: "us" stands at 1 and becomes WeekNumbering::us.
constexpr std::string_view week_numberings[] = {"iso", "us"};

// Enum cannot be deduced, so the caller names it, while N comes from the array. The returned
// reader keeps a reference to the array and runs later, so the array must outlive it; the two
// lists above have static storage. The list must also not be longer than the enum, since the cast
// does not check the index.
template <typename Enum, std::size_t N>
auto enum_reader(const std::string_view (&names)[N]) {
    return [&names](const Raw& node, std::uint64_t line) -> NodeResult<Enum> {
        auto index = name_from_node(node, line, names);
        if (!index) return std::unexpected(index.error());
        return static_cast<Enum>(*index);
    };
}

// The kind is checked here because loose_named_of receives the bare entries and no longer sees the
// node. A bad option value stays with its own format as a Loose error; only a node that is not a
// map fails the whole key.
NodeResult<std::vector<FormatOptions>> format_options_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    return loose_named_of(node.entries, value_map_from_node);
}

KeyFields dispatch_fields(DispatchEntry& entry) {
    return {
        plain("macro_namespace", entry.macro_namespace, string_from_node),
        plain("search_order", entry.search_order, loose_strings_from_node),
    };
}

NodeResult<DispatchEntry> dispatch_entry_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<DispatchEntry>(node, line, dispatch_fields);
}

// Each entry read loosely, so that one bad entry leaves the others.
NodeResult<std::vector<Loose<DispatchEntry>>> dispatch_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, dispatch_entry_from_node);
}

KeyFields flag_fields(ProjectFlags& flags) {
    return {
        given("http_timeout", flags.http_timeout, u64_from_node),
        given("keep_runs", flags.keep_runs, u64_from_node),
        given("run_timeout", flags.run_timeout, any_value_from_node),
        capture(flags.unknown, captured_keys),
    };
}

NodeResult<ProjectFlags> flags_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<ProjectFlags>(node, line, flag_fields);
}

NodeResult<FolderConfigNode> reports_from_node(const Raw& node, std::uint64_t line) {
    return folder_config_from_node(node, line);
}

// A flag row keeps just the fact that a key was given, in a bool, and a located_flag row keeps its
// Position instead; neither stores the value. The capture row fills `unknown`, so a new key needs
// its own row and member here to be read as a field.
KeyFields project_fields(ProjectFile& file) {
    return {
        given("name", file.name, string_from_node),
        given("meta", file.meta, value_map_from_node),
        given("default_profile", file.default_profile, string_from_node),
        flag("default_output", file.default_output),
        given("format_options", file.format_options, format_options_from_node),
        given("default_set", file.default_set, string_from_node),
        given("vars", file.vars, value_map_from_node),
        given("run_query_max_rows", file.run_query_max_rows, u64_from_node),
        given("lookup_inline_max_rows", file.lookup_inline_max_rows, u64_from_node),
        given("dispatch", file.dispatch, dispatch_from_node),
        given("mask_secrets", file.mask_secrets, bool_from_node),
        given("timezone", file.timezone, string_from_node),
        given("locale", file.locale, string_from_node),
        given("week_start", file.week_start, enum_reader<WeekStart>(week_starts)),
        given("week_numbering", file.week_numbering, enum_reader<WeekNumbering>(week_numberings)),
        strict("reports", file.reports, optional_of(reports_from_node)),
        given("flags", file.flags, flags_from_node),
        given("target_path", file.target_path, string_from_node),
        flag("plugins", file.plugins),
        flag("sources", file.sources),
        located_flag("target", file.target),
        located_flag("destinations", file.destinations),
        located_flag("formats", file.formats),
        capture(file.unknown, captured_keys),
    };
}

}  // namespace

NodeResult<ProjectFile> project_file_from_node(const Raw& root) {
    return record_from_node<ProjectFile>(root, root.line, project_fields);
}

// The value is used as an unchecked index, so it must be one of the enumerators.
std::string describe(WeekStart value) { return std::string(week_starts[static_cast<std::size_t>(value)]); }
std::string describe(WeekNumbering value) {
    return std::string(week_numberings[static_cast<std::size_t>(value)]);
}

std::string describe(const DispatchEntry& entry) { return describe_record(entry, dispatch_fields); }
std::string describe(const ProjectFlags& flags) { return describe_record(flags, flag_fields); }
std::string describe(const ProjectFile& file) { return describe_record(file, project_fields); }

}  // namespace kiv
