#include "kiv-core/src/config/project_file.h"

#include "kiv-core/src/config/describe.h"
#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view project_keys[] = {"name",
                                             "meta",
                                             "default_profile",
                                             "default_output",
                                             "format_options",
                                             "default_set",
                                             "vars",
                                             "run_query_max_rows",
                                             "lookup_inline_max_rows",
                                             "dispatch",
                                             "mask_secrets",
                                             "timezone",
                                             "locale",
                                             "week_start",
                                             "week_numbering",
                                             "reports",
                                             "flags",
                                             "target_path",
                                             "plugins",
                                             "sources",
                                             "target",
                                             "destinations",
                                             "formats",
                                             "$unknown"};
constexpr std::string_view flag_keys[] = {"http_timeout", "keep_runs", "run_timeout", "$unknown"};
constexpr std::string_view dispatch_keys[] = {"macro_namespace", "search_order"};
constexpr std::string_view week_starts[] = {"monday", "sunday"};
constexpr std::string_view week_numberings[] = {"iso", "us"};

NodeResult<std::vector<FormatOptions>> format_options_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    return loose_named_of(node.entries, value_map_from_node);
}

NodeResult<DispatchEntry> dispatch_entry_from_node(const Raw& node, std::uint64_t line) {
    DispatchEntry entry;
    auto read = read_record(node, line, dispatch_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "macro_namespace") {
            entry.macro_namespace = plain_from_node(field.node(), field.line, string_from_node);
        } else if (field.key == "search_order") {
            entry.search_order = plain_from_node(field.node(), field.line, loose_strings_from_node);
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return entry;
}

NodeResult<std::vector<DispatchEntry>> dispatch_from_node(const Raw& node, std::uint64_t line) {
    return list_from_node(node, line, dispatch_entry_from_node);
}

NodeResult<ProjectFlags> flags_from_node(const Raw& node, std::uint64_t line) {
    ProjectFlags flags;
    auto read = read_record(node, line, flag_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key) {
            flags.unknown = captured_keys(field.captured);
        } else if (field.key == "http_timeout") {
            flags.http_timeout = field_from_node(field.node(), field.line, u64_from_node);
        } else if (field.key == "keep_runs") {
            flags.keep_runs = field_from_node(field.node(), field.line, u64_from_node);
        } else if (field.key == "run_timeout") {
            flags.run_timeout = field_from_node(field.node(), field.line, any_value_from_node);
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return flags;
}

template <typename Enum, std::size_t N>
auto enum_reader(const std::string_view (&names)[N]) {
    return [&names](const Raw& node, std::uint64_t line) -> NodeResult<Enum> {
        auto index = name_from_node(node, line, names);
        if (!index) return std::unexpected(index.error());
        return static_cast<Enum>(*index);
    };
}

}  // namespace

NodeResult<ProjectFile> project_file_from_node(const Raw& root) {
    ProjectFile file;
    auto read = read_record(root, root.line, project_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key) {
            file.unknown = captured_keys(field.captured);
            return {};
        }
        const Raw& value = field.node();
        const std::uint64_t line = field.line;
        const std::string_view key = field.key;
        if (key == "name")
            file.name = field_from_node(value, line, string_from_node);
        else if (key == "meta")
            file.meta = field_from_node(value, line, value_map_from_node);
        else if (key == "default_profile")
            file.default_profile = field_from_node(value, line, string_from_node);
        else if (key == "default_output")
            file.default_output = given_flag(value);
        else if (key == "format_options")
            file.format_options = field_from_node(value, line, format_options_from_node);
        else if (key == "default_set")
            file.default_set = field_from_node(value, line, string_from_node);
        else if (key == "vars")
            file.vars = field_from_node(value, line, value_map_from_node);
        else if (key == "run_query_max_rows")
            file.run_query_max_rows = field_from_node(value, line, u64_from_node);
        else if (key == "lookup_inline_max_rows")
            file.lookup_inline_max_rows = field_from_node(value, line, u64_from_node);
        else if (key == "dispatch")
            file.dispatch = field_from_node(value, line, dispatch_from_node);
        else if (key == "mask_secrets")
            file.mask_secrets = field_from_node(value, line, bool_from_node);
        else if (key == "timezone")
            file.timezone = field_from_node(value, line, string_from_node);
        else if (key == "locale")
            file.locale = field_from_node(value, line, string_from_node);
        else if (key == "week_start")
            file.week_start = field_from_node(value, line, enum_reader<WeekStart>(week_starts));
        else if (key == "week_numbering")
            file.week_numbering = field_from_node(value, line, enum_reader<WeekNumbering>(week_numberings));
        else if (key == "reports") {
            if (given_flag(value)) file.reports = folder_config_from_node(value, line);
        } else if (key == "flags")
            file.flags = field_from_node(value, line, flags_from_node);
        else if (key == "target_path")
            file.target_path = field_from_node(value, line, string_from_node);
        else if (key == "plugins")
            file.plugins = given_flag(value);
        else if (key == "sources")
            file.sources = given_flag(value);
        else if (key == "target")
            file.target = located_given_flag(value, line);
        else if (key == "destinations")
            file.destinations = located_given_flag(value, line);
        else if (key == "formats")
            file.formats = located_given_flag(value, line);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return file;
}

std::string describe(WeekStart value) { return value == WeekStart::monday ? "monday" : "sunday"; }
std::string describe(WeekNumbering value) { return value == WeekNumbering::iso ? "iso" : "us"; }

std::string describe(const DispatchEntry& entry) {
    RecordText text;
    text.add("macro_namespace", entry.macro_namespace);
    text.add("search_order", entry.search_order);
    return text.done();
}

std::string describe(const ProjectFlags& flags) {
    RecordText text;
    text.add("http_timeout", flags.http_timeout);
    text.add("keep_runs", flags.keep_runs);
    text.add("run_timeout", flags.run_timeout);
    text.add_list("$unknown", flags.unknown);
    return text.done();
}

std::string describe(const ProjectFile& file) {
    RecordText text;
    text.add("name", file.name);
    text.add("meta", file.meta);
    text.add("default_profile", file.default_profile);
    text.add_flag("default_output", file.default_output);
    text.add("format_options", file.format_options);
    text.add("default_set", file.default_set);
    text.add("vars", file.vars);
    text.add("run_query_max_rows", file.run_query_max_rows);
    text.add("lookup_inline_max_rows", file.lookup_inline_max_rows);
    text.add("dispatch", file.dispatch);
    text.add("mask_secrets", file.mask_secrets);
    text.add("timezone", file.timezone);
    text.add("locale", file.locale);
    text.add("week_start", file.week_start);
    text.add("week_numbering", file.week_numbering);
    text.add("reports", file.reports);
    text.add("flags", file.flags);
    text.add("target_path", file.target_path);
    text.add_flag("plugins", file.plugins);
    text.add_flag("sources", file.sources);
    text.add("target", file.target);
    text.add("destinations", file.destinations);
    text.add("formats", file.formats);
    text.add_list("$unknown", file.unknown);
    return text.done();
}

}  // namespace kiv
