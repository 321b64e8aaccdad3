#pragma once
// The configuration deserializer: readers that turn `Raw` nodes into typed records, with the
// exact mismatch messages and lines that findings show.
//
// Every reader takes the node and the line to report for it (the key's line for a map value,
// the node's own line for a list item or a document's top node) and returns the value or a
// `NodeError`. Records are read through their key tables (key_fields.h), on `read_record`.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/node.h"

namespace kiv {

struct NodeError {
    std::optional<std::uint64_t> line;  // absent for an error born without a line
    std::string message;                // the error's display

    bool operator==(const NodeError&) const = default;
};

template <typename T>
using NodeResult = std::expected<T, NodeError>;

// The key under which a record with an open capture receives its other keys.
inline constexpr std::string_view unknown_key = "$unknown";

// "nothing", "a boolean", "a number", "a string", "a list" or "a map".
std::string_view found_word(const Raw& node);
// The found word equal to the text, or "a value".
std::string_view kind_text(std::string_view text);
// How the general messages describe a value: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string unexpected_text(const Raw& node);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);

// Signed or unsigned integer; or either of those or a float.
bool is_integer(const Raw& node);
bool is_number(const Raw& node);
// The shortest decimal that reads back as the same number, with no exponent and no ".0" for a
// whole number; "inf", "-inf" and "NaN" for the others.
std::string decimal_text(double value);

// "expected {expected}, found {found}", born with the line to report (none when it is 0).
NodeError invalid_type_error(const Raw& node, std::uint64_t line, std::string_view expected);
// The general messages, born without a line.
NodeError invalid_type(const Raw& node, std::string_view expecting);
NodeError invalid_value(std::string_view what, std::string_view expecting);
NodeError missing_key_error(std::string_view key);
NodeError duplicate_field(std::string_view key);
NodeError unknown_variant(std::string_view text, std::span<const std::string_view> names);

// An error without a line takes this line when it is not 0; an error with a line keeps it, so
// the innermost node with a line wins.
NodeError with_line(NodeError error, std::uint64_t line);
// An error leaving a record takes the line of the record's map node.
inline NodeError record_error(const Raw& node, NodeError error) {
    return with_line(std::move(error), node.line);
}

// Scalar readers.
NodeResult<std::string> string_from_node(const Raw& node, std::uint64_t line);
// The index of the name the string equals in `names`.
NodeResult<std::size_t> name_from_node(const Raw& node, std::uint64_t line,
                                       std::span<const std::string_view> names);
NodeResult<bool> bool_from_node(const Raw& node, std::uint64_t line);
NodeResult<std::uint64_t> u64_from_node(const Raw& node, std::uint64_t line);
NodeResult<std::optional<std::uint32_t>> optional_u32_from_node(const Raw& node, std::uint64_t line);
// Accepts any node and keeps nothing.
inline NodeResult<void> skip_node(const Raw&, std::uint64_t) { return {}; }
// Yes when the key has a value other than nothing.
inline bool given_flag(const Raw& node) { return node.kind != RawKind::null; }

// Free-form values: integers keep their sign, non-finite floats become null, a repeated key keeps
// its first position and its last value.
nlohmann::ordered_json deserialize_any_value(const Raw& node);
NodeResult<nlohmann::ordered_json> value_map_from_node(const Raw& node, std::uint64_t line);

// Wrappers.

// What a loose read keeps in place of a value it could not read.
struct KeptError {
    std::string message;
    std::string_view found;  // found word of the node that was read
    std::uint64_t line = 0;  // the line to report of the loose read

    bool operator==(const KeptError&) const = default;
};

template <typename T>
using Loose = std::expected<T, KeptError>;

template <typename T>
struct Located {
    T value{};
    std::uint64_t line = 0;    // the line to report: the key's line for a map value
    std::uint64_t column = 0;  // the value node's column
};

// Where a located given flag was given.
struct Position {
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    bool operator==(const Position&) const = default;
};

// A located given flag: the position of the value when it is not nothing.
inline std::optional<Position> located_given_flag(const Raw& node, std::uint64_t line) {
    if (!given_flag(node)) return std::nullopt;
    return Position{line, node.column};
}

template <typename T>
struct Named {
    std::string name;
    std::uint64_t line = 0;  // the key's line
    T value{};
};

template <typename A, typename B>
using OneOf = std::variant<A, B>;

template <typename Reader>
using read_type = typename std::invoke_result_t<Reader, const Raw&, std::uint64_t>::value_type;

inline KeptError kept_error(const Raw& node, std::uint64_t line, NodeError error) {
    return KeptError{std::move(error.message), found_word(node), line};
}

template <typename Reader>
Loose<read_type<Reader>> loose(const Raw& node, std::uint64_t line, Reader read) {
    auto result = read(node, line);
    if (result) return std::move(*result);
    return std::unexpected(kept_error(node, line, std::move(result.error())));
}

template <typename Reader>
NodeResult<Located<read_type<Reader>>> located(const Raw& node, std::uint64_t line, Reader read) {
    auto result = read(node, line);
    if (!result) return std::unexpected(std::move(result.error()));
    return Located<read_type<Reader>>{std::move(*result), line, node.column};
}

// Located and loose: the position is kept whether the value is valid or not.
template <typename Reader>
Located<Loose<read_type<Reader>>> located_loose(const Raw& node, std::uint64_t line, Reader read) {
    return {loose(node, line, read), line, node.column};
}

// The first shape; else the second, whose error is the result when it fails too.
template <typename ReadA, typename ReadB>
NodeResult<OneOf<read_type<ReadA>, read_type<ReadB>>> one_of(const Raw& node, std::uint64_t line,
                                                             ReadA read_a, ReadB read_b) {
    using Result = OneOf<read_type<ReadA>, read_type<ReadB>>;
    if (auto a = read_a(node, line)) return Result(std::in_place_index<0>, std::move(*a));
    auto b = read_b(node, line);
    if (!b) return std::unexpected(std::move(b.error()));
    return Result(std::in_place_index<1>, std::move(*b));
}

template <typename Reader>
NodeResult<std::optional<read_type<Reader>>> optional_from_node(const Raw& node, std::uint64_t line,
                                                                Reader read) {
    if (node.kind == RawKind::null) return std::optional<read_type<Reader>>();
    auto result = read(node, line);
    if (!result) return std::unexpected(std::move(result.error()));
    return std::optional<read_type<Reader>>(std::move(*result));
}

// Each item with its own line; the first item that fails stops the list.
template <typename Reader>
NodeResult<std::vector<read_type<Reader>>> list_from_node(const Raw& node, std::uint64_t line, Reader read) {
    if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
    std::vector<read_type<Reader>> items;
    items.reserve(node.items.size());
    for (const Raw& item : node.items) {
        auto result = read(item, item.line);
        if (!result) return std::unexpected(with_line(std::move(result.error()), node.line));
        items.push_back(std::move(*result));
    }
    return items;
}

// Each item read loosely: a bad item becomes a failed entry in its place.
template <typename Reader>
NodeResult<std::vector<Loose<read_type<Reader>>>> loose_list_from_node(const Raw& node, std::uint64_t line,
                                                                       Reader read) {
    if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
    std::vector<Loose<read_type<Reader>>> items;
    items.reserve(node.items.size());
    for (const Raw& item : node.items) items.push_back(loose(item, item.line, read));
    return items;
}

// Each item read loosely at its own line, keeping its line and column whether it was read or not.
template <typename Reader>
NodeResult<std::vector<Located<Loose<read_type<Reader>>>>> located_loose_list_from_node(const Raw& node,
                                                                                        std::uint64_t line,
                                                                                        Reader read) {
    if (node.kind != RawKind::list) return std::unexpected(invalid_type_error(node, line, "a list"));
    std::vector<Located<Loose<read_type<Reader>>>> items;
    items.reserve(node.items.size());
    for (const Raw& item : node.items) items.push_back(located_loose(item, item.line, read));
    return items;
}

// Entries are read from a map node or from a record's captured entries alike.
inline const RawEntry& entry_of(const RawEntry& entry) { return entry; }
inline const RawEntry& entry_of(const RawEntry* entry) { return *entry; }

template <typename Entries, typename Reader>
NodeResult<std::vector<Named<read_type<Reader>>>> named_of(const Entries& source, std::uint64_t map_line,
                                                           Reader read) {
    std::vector<Named<read_type<Reader>>> entries;
    entries.reserve(source.size());
    for (const auto& item : source) {
        const RawEntry& entry = entry_of(item);
        auto result = read(entry.value, entry.key.line);
        if (!result) return std::unexpected(with_line(std::move(result.error()), map_line));
        entries.push_back({entry.key.text, entry.key.line, std::move(*result)});
    }
    return entries;
}

template <typename Entries, typename Reader>
std::vector<Named<Loose<read_type<Reader>>>> loose_named_of(const Entries& source, Reader read) {
    std::vector<Named<Loose<read_type<Reader>>>> entries;
    entries.reserve(source.size());
    for (const auto& item : source) {
        const RawEntry& entry = entry_of(item);
        entries.push_back({entry.key.text, entry.key.line, loose(entry.value, entry.key.line, read)});
    }
    return entries;
}

// A map read without a key table: every entry, `$unknown` included, in document order, each
// value read with its key's line.
template <typename Reader>
NodeResult<std::vector<Named<read_type<Reader>>>> named_from_node(const Raw& node, std::uint64_t line,
                                                                  Reader read) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    return named_of(node.entries, node.line, read);
}

// As named_from_node, each value read loosely: an entry never stops the map.
template <typename Reader>
NodeResult<std::vector<Named<Loose<read_type<Reader>>>>> loose_named_from_node(const Raw& node,
                                                                               std::uint64_t line,
                                                                               Reader read) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    return loose_named_of(node.entries, read);
}

// Every entry as (name, key line, free-form value), a repeated name included.
NodeResult<std::vector<Named<nlohmann::ordered_json>>> named_entries_from_node(const Raw& node,
                                                                               std::uint64_t line);

// Records.

// The entries of a record's map whose keys are not in its key table, in document order. They
// point into the tree, which must outlive them.
using Captured = std::vector<const RawEntry*>;

struct CapturedKey {
    std::string text;
    std::uint64_t line = 0;

    bool operator==(const CapturedKey&) const = default;
};

// The three forms in which a record takes its captured entries.
std::vector<CapturedKey> captured_keys(const Captured& captured);
std::vector<Named<nlohmann::ordered_json>> captured_values(const Captured& captured);
template <typename Reader>
NodeResult<std::vector<Named<read_type<Reader>>>> captured_named(const Captured& captured,
                                                                 std::uint64_t map_line, Reader read) {
    return named_of(captured, map_line, read);
}
template <typename Reader>
std::vector<Named<Loose<read_type<Reader>>>> captured_loose_named(const Captured& captured, Reader read) {
    return loose_named_of(captured, read);
}

// One delivered key: its value node and line, or, for `$unknown`, the captured entries.
struct Field {
    std::string_view key;
    std::size_t position = 0;    // of the key in its table
    const Raw* value = nullptr;  // none for `$unknown`
    std::uint64_t line = 0;
    const Captured& captured;

    // The pending value; asking for it when no value is pending is a fault of the program.
    const Raw& node() const;
};

// Stores a strictly read value, or passes its error on.
template <typename T, typename U>
NodeResult<void> assign(T& target, NodeResult<U> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    target = std::move(*result);
    return {};
}

// The position of the key in the table, skipping `$unknown`, which is never matched by a key of
// the document.
std::optional<std::size_t> table_position(std::span<const std::string_view> keys, std::string_view key);

// Reads a map against its key table: each entry whose key is in the table is handed to
// `on_field` in document order; every other entry is captured. When the table holds `$unknown`
// the captured entries are handed over at the end under that key; otherwise they are dropped.
// A key given twice fails with "duplicate field `{key}`". An error without a line takes the
// line of the map node.
template <typename OnField>
NodeResult<void> read_record(const Raw& node, std::uint64_t line, std::span<const std::string_view> keys,
                             OnField on_field) {
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    std::vector<bool> delivered(keys.size(), false);
    Captured captured;
    for (const RawEntry& entry : node.entries) {
        const auto position = table_position(keys, entry.key.text);
        if (!position) {
            captured.push_back(&entry);
            continue;
        }
        if (delivered[*position]) {
            return std::unexpected(record_error(node, duplicate_field(entry.key.text)));
        }
        delivered[*position] = true;
        NodeResult<void> result =
            on_field(Field{keys[*position], *position, &entry.value, entry.key.line, captured});
        if (!result) return std::unexpected(record_error(node, std::move(result.error())));
    }
    if (const auto capture = std::find(keys.begin(), keys.end(), unknown_key); capture != keys.end()) {
        const std::size_t position = static_cast<std::size_t>(capture - keys.begin());
        NodeResult<void> result = on_field(Field{unknown_key, position, nullptr, node.line, captured});
        if (!result) return std::unexpected(record_error(node, std::move(result.error())));
    }
    return {};
}

// The loose field readers of records whose keys are read loosely.
Loose<std::string> string_field_from_node(const Raw& node, std::uint64_t line);
Loose<bool> bool_field_from_node(const Raw& node, std::uint64_t line);
Loose<std::uint64_t> count_field_from_node(const Raw& node, std::uint64_t line);
Loose<std::vector<std::string>> string_list_field_from_node(const Raw& node, std::uint64_t line);
Loose<nlohmann::ordered_json> value_map_field_from_node(const Raw& node, std::uint64_t line);
// A string, else a boolean.
NodeResult<OneOf<std::string, bool>> string_or_bool_from_node(const Raw& node, std::uint64_t line);

}  // namespace kiv
