/*
 * Reads one lookup declaration through a key table and describes it again. Column types and the
 * load mode are both written as words, so they share a helper that takes a string node and puts
 * the line on the text parser's error. Columns keep a result for each entry, and the first failure
 * is also copied to the key as a whole.
 */
#include "kiv-core/src/config/lookup_config.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

// Indexed by the value of `LookupLoad` both when parsing and when describing, so a new mode must
// take the same place in both.
constexpr std::string_view load_names[] = {"auto", "inline", "temp_table"};
// Used only to describe a type; the parser has its own table, and the two must agree.
constexpr std::string_view column_type_texts[] = {"string", "integer", "number", "boolean", "date"};

// A name: a string that the text reader turns into its value, its error at the line to report.
template <typename FromText>
auto name_via(const Raw& node, std::uint64_t line, FromText from_text) -> decltype(from_text("")) {
    // The kind is checked first because other scalars can carry text too: a plain 5 is rejected
    // here, not looked up as the word "5".
    if (node.kind != RawKind::string) return std::unexpected(invalid_type_error(node, line, "a name"));
    auto value = from_text(node.text);
    if (!value) return std::unexpected(with_line(value.error(), line));
    return value;
}

NodeResult<LookupColumnType> column_type_from_node(const Raw& node, std::uint64_t line) {
    return name_via(node, line, parse_lookup_column_type);
}

KeyFields lookup_fields(LookupConfig& config) {
    return {
        plain("columns", config.columns, lookup_columns_from_node),
        plain("sheet", config.sheet, string_from_node),
        plain("load", config.load, lookup_load_from_node),
        free_form("rows", config.rows),
        capture(config.unknown, captured_keys),
    };
}

}  // namespace

NodeResult<LookupColumns> lookup_columns_from_node(const Raw& node, std::uint64_t line) {
    auto entries = loose_named_from_node(node, line, column_type_from_node);
    // A bad column type does not end up here; it stays inside its entry.
    if (!entries) return std::unexpected(entries.error());
    LookupColumns columns{std::move(*entries), std::nullopt};
    for (const auto& entry : columns.entries) {
        if (entry.value) continue;
        // The message is the entry's, but the found word and the line belong to the whole
        // `columns` value. If the second and third entries are bad, the second one's message is
        // kept.
        columns.error = KeptError{entry.value.error().message, found_word(node), line};
        break;
    }
    return columns;
}

NodeResult<LookupLoad> lookup_load_from_text(std::string_view text) {
    for (std::size_t i = 0; i < std::size(load_names); ++i) {
        if (load_names[i] == text) return static_cast<LookupLoad>(i);
    }
    return std::unexpected(unknown_variant(text, load_names));
}

NodeResult<LookupLoad> lookup_load_from_node(const Raw& node, std::uint64_t line) {
    return name_via(node, line, lookup_load_from_text);
}

// No key line is passed in, so an error about the declaration itself is reported at the node's own
// line.
NodeResult<LookupConfig> lookup_config_from_node(const Raw& node) {
    return record_from_node<LookupConfig>(node, node.line, lookup_fields);
}

std::string describe(LookupColumnType type) {
    return std::string(column_type_texts[static_cast<std::size_t>(type)]);
}

std::string describe(LookupLoad load) { return std::string(load_names[static_cast<std::size_t>(load)]); }

std::string describe(const LookupColumns& columns) {
    std::string text = describe(columns.entries);
    if (columns.error) text.append(" ").append(describe(*columns.error));
    return text;
}

std::string describe(const LookupConfig& config) { return describe_record(config, lookup_fields); }

}  // namespace kiv
