#include "kiv-core/src/config/report_file.h"

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view report_keys[] = {
    "name", "description", "meta",     "tags",   "queries", "output",  "profile",  "sets",    "default_set",
    "vars", "var_schema",  "timezone", "locale", "plugins", "sources", "schedule", "$unknown"};
constexpr std::string_view query_keys[] = {"query",  "profile", "tab",     "tab_name", "anchor",
                                           "header", "columns", "autofit", "style",    "$unknown"};

std::optional<nlohmann::ordered_json> any_given(const Raw& node) {
    if (!given_flag(node)) return std::nullopt;
    return deserialize_any_value(node);
}

NodeResult<QueryMap> query_map_from_node(const Raw& node, std::uint64_t line) {
    QueryMap entry;
    auto read = read_record(node, line, query_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key) {
            entry.unknown = captured_keys(field.captured);
            return {};
        }
        const Raw& value = field.node();
        const std::string_view key = field.key;
        if (key == "query")
            entry.query = plain_from_node(value, field.line, string_from_node);
        else if (key == "profile")
            entry.profile = plain_from_node(value, field.line, string_from_node);
        else if (key == "tab")
            entry.tab = plain_from_node(value, field.line, bool_from_node);
        else if (key == "tab_name")
            entry.tab_name = plain_from_node(value, field.line, string_from_node);
        else if (key == "anchor")
            entry.anchor = plain_from_node(value, field.line, string_from_node);
        else if (key == "header")
            entry.header = plain_from_node(value, field.line, bool_from_node);
        else if (key == "columns")
            entry.columns = any_given(value);
        else if (key == "autofit")
            entry.autofit = plain_from_node(value, field.line, bool_from_node);
        else if (key == "style")
            entry.style = any_given(value);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return entry;
}

NodeResult<OneOf<std::string, QueryMap>> query_shape(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, query_map_from_node);
}

// A list whose items are read by a reader that never fails.
template <typename ReadItem>
auto items_of(ReadItem read_item) {
    return [read_item](const Raw& node,
                       std::uint64_t line) -> NodeResult<std::vector<decltype(read_item(node))>> {
        if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
        std::vector<decltype(read_item(node))> items;
        for (const Raw& item : node.items) items.push_back(read_item(item));
        return items;
    };
}

}  // namespace

QueryEntry query_entry_from_node(const Raw& node) { return located_loose(node, node.line, query_shape); }

NodeResult<ReportFile> report_from_node(const Raw& root) {
    ReportFile file;
    auto read = read_record(root, root.line, report_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key) {
            file.unknown = captured_keys(field.captured);
            return {};
        }
        const Raw& value = field.node();
        const std::uint64_t line = field.line;
        const std::string_view key = field.key;
        if (key == "name")
            file.name = field_from_node(value, line, string_from_node);
        else if (key == "description")
            file.description = field_from_node(value, line, string_from_node);
        else if (key == "meta")
            file.meta = field_from_node(value, line, value_map_from_node);
        else if (key == "tags")
            file.tags = field_from_node(value, line, strings_from_node);
        else if (key == "queries")
            file.queries = field_from_node(value, line, items_of(query_entry_from_node));
        else if (key == "output")
            file.output = given_flag(value);
        else if (key == "profile")
            file.profile = field_from_node(value, line, string_from_node);
        else if (key == "sets")
            file.sets = field_from_node(value, line, items_of(set_entry_from_node));
        else if (key == "default_set")
            file.default_set = field_from_node(value, line, string_from_node);
        else if (key == "vars")
            file.vars = field_from_node(value, line, value_map_from_node);
        else if (key == "var_schema")
            file.var_schema = field_from_node(value, line, var_schema_from_node);
        else if (key == "timezone")
            file.timezone = field_from_node(value, line, string_from_node);
        else if (key == "locale")
            file.locale = field_from_node(value, line, string_from_node);
        else if (key == "plugins")
            file.plugins = given_flag(value);
        else if (key == "sources")
            file.sources = given_flag(value);
        else if (key == "schedule")
            file.schedule = located_given_flag(value, line);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return file;
}

std::string describe(const QueryMap& entry) {
    RecordText text;
    text.add("query", entry.query);
    text.add("profile", entry.profile);
    text.add("tab", entry.tab);
    text.add("tab_name", entry.tab_name);
    text.add("anchor", entry.anchor);
    text.add("header", entry.header);
    text.add("columns", entry.columns);
    text.add("autofit", entry.autofit);
    text.add("style", entry.style);
    text.add_list("$unknown", entry.unknown);
    return text.done();
}

std::string describe(const ReportFile& file) {
    RecordText text;
    text.add("name", file.name);
    text.add("description", file.description);
    text.add("meta", file.meta);
    text.add("tags", file.tags);
    text.add("queries", file.queries);
    text.add_flag("output", file.output);
    text.add("profile", file.profile);
    text.add("sets", file.sets);
    text.add("default_set", file.default_set);
    text.add("vars", file.vars);
    text.add("var_schema", file.var_schema);
    text.add("timezone", file.timezone);
    text.add("locale", file.locale);
    text.add_flag("plugins", file.plugins);
    text.add_flag("sources", file.sources);
    text.add("schedule", file.schedule);
    text.add_list("$unknown", file.unknown);
    return text.done();
}

}  // namespace kiv
