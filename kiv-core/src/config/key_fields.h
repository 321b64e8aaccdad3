#pragma once
// A record's key table, written once: each entry names a key, the member of the record that keeps
// its value and the reader of its shape. The same table reads the record (its keys, the capture of
// every other key, kept errors, required keys) and describes it, so a key cannot be in the table
// without being read. A table is a function that binds the entries to one record (a trailing
// comma keeps one key to a line):
//
//     struct Job {
//         Loose<std::string> name;               // required, kept error instead of failing
//         std::optional<std::uint64_t> retries;  // strict: a bad value fails the record
//         Given<bool> enabled;                   // loose, with the key's line and value's column
//         bool schedule = false;                 // given flag
//         std::vector<CapturedKey> unknown;      // keys outside the table, with their lines
//     };
//
//     KeyFields job_fields(Job& job) {
//         return {
//             required(loosely("name", job.name, string_field_from_node)),
//             strict("retries", job.retries, optional_of(u64_from_node)),
//             given("enabled", job.enabled, bool_from_node),
//             flag("schedule", job.schedule),
//             capture(job.unknown, captured_keys),
//         };
//     }
//
//     NodeResult<Job> job_from_node(const Raw& node, std::uint64_t line) {
//         return record_from_node<Job>(node, line, job_fields);
//     }
//     std::string describe(const Job& job) { return describe_record(job, job_fields); }
//
// A document reader reads its top node loosely: `loose(root, root.line, job_from_node)` gives the
// record or one kept error whose found word is the root's ("nothing" for an empty file).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/config/fields.h"
#include "kiv-core/src/config/record_text.h"

namespace kiv {

// One entry of a key table, bound to the record being read or described.
struct KeyField {
    std::string_view key;  // `$unknown` for the capture
    // Stores the delivered value; a strict reader's error fails the record.
    std::function<NodeResult<void>(const Field&)> read;
    // Adds the value to the record's one-line description under `label`. The entry hands its
    // own label over, so that the function keeps only the member and stays small (no allocation
    // for each entry of the thousands of records a load reads).
    std::function<void(RecordText&, std::string_view label)> describe;
    bool required = false;  // "missing field `{key}`" when never delivered
    std::string_view label = key;
};

using KeyFields = std::vector<KeyField>;

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// An optional value is described when present, any other in full.
template <typename T>
void describe_member(RecordText& text, std::string_view key, const T& value) {
    if constexpr (is_optional_v<T>) {
        text.add(key, value);
    } else {
        text.add_value(key, value);
    }
}

// The value as `read` gives it from the key's value node and line, or the record fails with its
// error.
template <typename T, typename Reader>
KeyField strict(std::string_view key, T& into, Reader read) {
    return {key, [&into, read](const Field& field) { return assign(into, read(field.node(), field.line)); },
            [&into](RecordText& text, std::string_view label) { describe_member(text, label, into); }};
}

// A value that is always there: a reader that never fails (a loose or free-form read, say).
template <typename T, typename Reader>
KeyField loosely(std::string_view key, T& into, Reader read) {
    return {key,
            [&into, read](const Field& field) -> NodeResult<void> {
                into = read(field.node(), field.line);
                return {};
            },
            [&into](RecordText& text, std::string_view label) { describe_member(text, label, into); }};
}

// Not given, or the value with its key's line and its value's column, or its kept error.
template <typename T, typename Reader>
KeyField given(std::string_view key, T& into, Reader read) {
    return loosely(key, into,
                   [read](const Raw& node, std::uint64_t line) { return field_from_node(node, line, read); });
}

// Not given, or the value or its kept error.
template <typename T, typename Reader>
KeyField plain(std::string_view key, T& into, Reader read) {
    return loosely(key, into,
                   [read](const Raw& node, std::uint64_t line) { return plain_from_node(node, line, read); });
}

// Not given, or any value as a free-form JSON value.
inline KeyField free_form(std::string_view key, std::optional<nlohmann::ordered_json>& into) {
    return loosely(key, into, [](const Raw& node, std::uint64_t) {
        return given_flag(node) ? std::optional(deserialize_any_value(node)) : std::nullopt;
    });
}

// Whether the key was written with a value other than nothing; the value is not read.
inline KeyField flag(std::string_view key, bool& into) {
    return {key,
            [&into](const Field& field) -> NodeResult<void> {
                into = given_flag(field.node());
                return {};
            },
            [&into](RecordText& text, std::string_view label) { text.add_flag(label, into); }};
}

// As a flag, with the position of the value when it is given.
inline KeyField located_flag(std::string_view key, std::optional<Position>& into) {
    return loosely(key, into, located_given_flag);
}

// The keys outside the table, as `read` makes them out of the captured entries; described under
// `label`, or each on its own when they are kept as a map.
template <typename T, typename Reader>
KeyField capture(T& into, Reader read, std::string_view label = unknown_key) {
    return {unknown_key,
            [&into, read](const Field& field) -> NodeResult<void> {
                into = read(field.captured);
                return {};
            },
            [&into](RecordText& text, std::string_view label) {
                if constexpr (requires { typename T::mapped_type; }) {
                    for (const auto& [name, value] : into) text.add_value(name, value);
                } else {
                    text.add_list(label, into);
                }
            },
            false, label};
}

// The entry, read as one the record cannot do without.
inline KeyField required(KeyField field) {
    field.required = true;
    return field;
}

// A reader of X as a reader of optional X: nothing gives no value.
template <typename Reader>
auto optional_of(Reader read) {
    return [read](const Raw& node, std::uint64_t line) { return optional_from_node(node, line, read); };
}

// The entries of several tables, in order: a group of keys that more than one record shares.
template <typename... Parts>
KeyFields joined_fields(Parts&&... parts) {
    KeyFields fields;
    const auto add = [&fields](auto&& part) {
        if constexpr (std::is_same_v<std::decay_t<decltype(part)>, KeyField>) {
            fields.push_back(std::forward<decltype(part)>(part));
        } else {
            for (auto& field : part) fields.push_back(std::move(field));
        }
    };
    (add(std::forward<Parts>(parts)), ...);
    return fields;
}

// Reads a map into the record that the fields are bound to (see `read_record`); a required key
// that never came fails with "missing field `{key}`" at the map's line.
NodeResult<void> read_fields(const Raw& node, std::uint64_t line, std::span<const KeyField> fields);

template <typename Record, typename Table>
NodeResult<Record> record_from_node(const Raw& node, std::uint64_t line, Table table) {
    // Looked at before the table is bound, so that trying a record on a node of another shape
    // (`one_of`) costs no table.
    if (node.kind != RawKind::map) return std::unexpected(invalid_type_error(node, line, "a map"));
    Record record;
    if (auto read = read_fields(node, line, table(record)); !read) return std::unexpected(read.error());
    return record;
}

// `{key=value, ...}` for the keys that were given, in table order. The table binds to a copy,
// which describing only reads.
template <typename Record, typename Table>
std::string describe_record(Record record, Table table) {
    RecordText text;
    for (const KeyField& field : table(record)) field.describe(text, field.label);
    return text.done();
}

// The key's position in the record's table, `$unknown` included; none for a key outside it.
template <typename Record, typename Table>
std::optional<std::size_t> key_position(Table table, std::string_view key) {
    Record record;
    const KeyFields fields = table(record);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return i;
    }
    return std::nullopt;
}

}  // namespace kiv
