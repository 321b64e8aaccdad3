#include "kiv-core/src/config/sets.h"

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

constexpr std::string_view declaration_keys[] = {"profile", "vars", "locale"};
constexpr std::string_view set_item_keys[] = {"name",      "profile", "vars",   "exclude",  "queries",
                                              "tab_names", "output",  "locale", "schedule", "$unknown"};
constexpr std::string_view query_keys[] = {"query", "tab", "tab_name"};

NodeResult<std::optional<SetDeclaration>> declaration_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind == RawKind::null) return std::optional<SetDeclaration>();
    SetDeclaration declaration;
    auto read = read_record(node, line, declaration_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "profile")
            declaration.profile = plain_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "vars")
            declaration.vars = plain_from_node(field.node(), field.line, value_map_from_node);
        else if (field.key == "locale")
            declaration.locale = plain_from_node(field.node(), field.line, string_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return std::optional<SetDeclaration>(std::move(declaration));
}

NodeResult<SetQueryMap> query_map_from_node(const Raw& node, std::uint64_t line) {
    SetQueryMap entry;
    auto read = read_record(node, line, query_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "query")
            entry.query = plain_from_node(field.node(), field.line, string_from_node);
        else if (field.key == "tab")
            entry.tab = plain_from_node(field.node(), field.line, bool_from_node);
        else if (field.key == "tab_name")
            entry.tab_name = plain_from_node(field.node(), field.line, string_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return entry;
}

NodeResult<OneOf<std::string, SetQueryMap>> set_query_shape(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, query_map_from_node);
}

NodeResult<std::vector<SetQueryEntry>> set_queries_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
    std::vector<SetQueryEntry> entries;
    for (const Raw& item : node.items) entries.push_back(set_query_entry_from_node(item));
    return entries;
}

NodeResult<SetMapItem> set_map_item_from_node(const Raw& node, std::uint64_t line) {
    SetMapItem item;
    auto read = read_record(node, line, set_item_keys, [&](const Field& field) -> NodeResult<void> {
        const std::size_t which = set_key_from_str(field.key);
        if (which == 9) {
            item.unknown = captured_keys(field.captured);
            return {};
        }
        const Raw& value = field.node();
        const std::uint64_t key_line = field.line;
        switch (which) {
            case 0:
                item.name = plain_from_node(value, key_line, string_from_node);
                break;
            case 1:
                item.profile = field_from_node(value, key_line, string_from_node);
                break;
            case 2:
                item.vars = plain_from_node(value, key_line, value_map_from_node);
                break;
            case 3:
                item.exclude = field_from_node(value, key_line, strings_from_node);
                break;
            case 4:
                item.queries = field_from_node(value, key_line, set_queries_from_node);
                break;
            case 5:
                item.tab_names = plain_from_node(value, key_line, value_map_from_node);
                break;
            case 6:
                if (given_flag(value)) item.output = deserialize_any_value(value);
                break;
            case 7:
                item.locale = plain_from_node(value, key_line, string_from_node);
                break;
            case 8:
                item.schedule = given_flag(value);
                break;
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return item;
}

NodeResult<OneOf<std::string, SetMapItem>> set_entry_shape(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, set_map_item_from_node);
}

}  // namespace

std::size_t set_key_from_str(std::string_view key) {
    return key_from_str<std::size_t>(set_item_keys, key).value_or(std::size(set_item_keys));
}

NodeResult<std::vector<SetDeclarationEntry>> sets_file_from_node(const Raw& root) {
    return loose_named_from_node(root, root.line, declaration_from_node);
}

SetEntry set_entry_from_node(const Raw& node) { return located_loose(node, node.line, set_entry_shape); }

SetQueryEntry set_query_entry_from_node(const Raw& node) { return loose(node, node.line, set_query_shape); }

std::string describe(const SetDeclaration& declaration) {
    RecordText text;
    text.add("profile", declaration.profile);
    text.add("vars", declaration.vars);
    text.add("locale", declaration.locale);
    return text.done();
}

std::string describe(const SetQueryMap& entry) {
    RecordText text;
    text.add("query", entry.query);
    text.add("tab", entry.tab);
    text.add("tab_name", entry.tab_name);
    return text.done();
}

std::string describe(const SetMapItem& item) {
    RecordText text;
    text.add("name", item.name);
    text.add("profile", item.profile);
    text.add("vars", item.vars);
    text.add("exclude", item.exclude);
    text.add("queries", item.queries);
    text.add("tab_names", item.tab_names);
    text.add("output", item.output);
    text.add("locale", item.locale);
    text.add_flag("schedule", item.schedule);
    text.add_list("$unknown", item.unknown);
    return text.done();
}

}  // namespace kiv
