/*
 * Builds the JSON snapshot of a run's result sets, masks secrets in it and turns it into text.
 * `protect_snapshot` works on one snapshot and flags what it masks; `share_type_protection` then
 * takes two, relies on those flags and masks a column's type on both sides when either is flagged.
 * It finds the partners through `pair_snapshot_entries`, first for the result sets and then for
 * the columns of each pair. That pairing isn't read-only: it can mask further names and types in
 * both documents.
 */
#include "kiv-core/src/outputs/schema_snapshot.h"

#include <deque>
#include <map>
#include <memory>

#include "kiv-core/src/secrets/secret_store.h"
#include "lib/arrow/type_text.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* masked = "*****";

// `find` gives `end()` for a value that isn't an object, so any JSON value can be passed.
bool flag_set(const Json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

bool name_protected(const Json& entry) { return flag_set(entry, "name_protected"); }

const Json* array_member(const Json& entry, const char* key) {
    if (!entry.is_object()) return nullptr;
    auto it = entry.find(key);
    return it != entry.end() && it->is_array() ? &*it : nullptr;
}
Json* array_member(Json& entry, const char* key) {
    // Casting `const` away is allowed here because `entry` itself came in as non-const.
    return const_cast<Json*>(array_member(static_cast<const Json&>(entry), key));
}

// Masks one text member; a change flags it protected.
void mask_member(Json& entry, const char* key, const char* flag) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return;
    auto text = mask_text(it->get_ref<const std::string&>());
    // Text without a secret leaves the flag alone, so one set in an earlier run survives.
    if (!text.changed()) return;
    *it = text.str();
    // Adding a member can move the others of an `ordered_json` object, so `it` must not be used
    // after this.
    entry[flag] = true;
}

// The whole value masked; only for a key the entry has.
void protect_field(Json& entry, const char* key, const char* flag) {
    // An untyped column has no `type` to replace, so it gets no flag either and stays untyped.
    if (!entry.is_object() || !entry.contains(key)) return;
    entry[key] = masked;
    entry[flag] = true;
}

// The protection found in a whole group of entries, merged into one flag per field; `columns`
// stays null until an entry with a column list turns up.
struct ProtectionFlags {
    bool name = false;
    bool type = false;
    std::unique_ptr<ProtectionFlags> columns;

    bool any() const { return name || type || (columns && columns->any()); }
};

void gather_protection_flags(ProtectionFlags& flags, const Json& entry) {
    if (!entry.is_object()) return;
    flags.name = flags.name || name_protected(entry);
    flags.type = flags.type || flag_set(entry, "type_protected");
    if (const Json* columns = array_member(entry, "columns")) {
        if (!flags.columns) flags.columns = std::make_unique<ProtectionFlags>();
        // The columns of all gathered entries share one set of flags: a single protected column
        // name in one result set later masks the column names of every result set in the group.
        for (const auto& column : *columns) gather_protection_flags(*flags.columns, column);
    }
}

void apply_protection_flags(const ProtectionFlags& flags, Json& entry) {
    if (flags.name) protect_field(entry, "name", "name_protected");
    if (flags.type) protect_field(entry, "type", "type_protected");
    if (!flags.columns) return;
    if (Json* columns = array_member(entry, "columns"))
        for (auto& column : *columns) apply_protection_flags(*flags.columns, column);
}

bool pairable_by_name(const Json& entry) {
    return entry.is_object() && !name_protected(entry) && entry.contains("name") && entry["name"].is_string();
}

}  // namespace

Json snapshot_column(const arrow::Field& field) {
    return Json{{"name", field.name},
                {"type", arrow::arrow_type_text(field.type)},
                {"type_shape", arrow::arrow_type_shape(field.type)}};
}

Json snapshot_result_set(const SpooledResultSet& result_set) {
    Json columns = Json::array();
    // A result set without a schema is recorded with an empty column list.
    const std::size_t count = result_set.schema ? result_set.schema->fields.size() : 0;
    for (std::size_t c = 0; c < count; ++c) {
        const arrow::Field& field = result_set.schema->fields[c];
        // No row showed this column's type, so it records none: the first run that shows one sets it.
        columns.push_back(column_has_value(result_set, c) ? snapshot_column(field)
                                                          : Json{{"name", field.name}});
    }
    return Json{{"name", result_set.name}, {"columns", std::move(columns)}};
}

SchemaSnapshot snapshot_result_sets(const std::vector<SpooledResultSet>& result_sets) {
    Json entries = Json::array();
    for (const auto& result_set : result_sets) entries.push_back(snapshot_result_set(result_set));
    return SchemaSnapshot{Json{{"result_sets", std::move(entries)}}};
}

void protect_snapshot(SchemaSnapshot& snapshot) {
    Json* result_sets = array_member(snapshot.document, "result_sets");
    if (!result_sets) return;
    for (auto& result_set : *result_sets)
        if (result_set.is_object()) mask_member(result_set, "name", "name_protected");
    for (auto& result_set : *result_sets) {
        Json* columns = array_member(result_set, "columns");
        if (!columns) continue;
        for (auto& column : *columns)
            if (column.is_object()) mask_member(column, "name", "name_protected");
        for (auto& column : *columns)
            if (column.is_object()) mask_member(column, "type", "type_protected");
    }
}

// Say the previous names are `id` and a protected one, and the current ones `id` and `email`. `id`
// pairs as (0, 0); the two left over share the name flag, so `email` is masked and flagged too,
// and they pair as (1, 1).
std::vector<std::pair<std::size_t, std::size_t>> pair_snapshot_entries(Json& previous, Json& current) {
    // A queue for each name pairs duplicates in order: the first `a` with the first `a`, the
    // second with the second.
    std::map<std::string, std::deque<std::size_t>> by_name;
    for (std::size_t i = 0; i < current.size(); ++i)
        if (pairable_by_name(current[i])) by_name[current[i]["name"].get<std::string>()].push_back(i);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<bool> previous_matched(previous.size()), current_matched(current.size());
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (!pairable_by_name(previous[i])) continue;
        auto queue = by_name.find(previous[i]["name"].get<std::string>());
        if (queue == by_name.end() || queue->second.empty()) continue;
        std::size_t j = queue->second.front();
        queue->second.pop_front();
        pairs.emplace_back(i, j);
        previous_matched[i] = current_matched[j] = true;
    }
    std::vector<std::size_t> previous_left, current_left;
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (!previous_matched[i]) previous_left.push_back(i);
    for (std::size_t j = 0; j < current.size(); ++j)
        if (!current_matched[j]) current_left.push_back(j);
    ProtectionFlags flags;
    for (std::size_t i : previous_left) gather_protection_flags(flags, previous[i]);
    for (std::size_t j : current_left) gather_protection_flags(flags, current[j]);
    // Without any protection the leftover names really do differ, so they stay unpaired and
    // unmasked.
    if (!flags.any()) return pairs;
    for (std::size_t i : previous_left) apply_protection_flags(flags, previous[i]);
    for (std::size_t j : current_left) apply_protection_flags(flags, current[j]);
    // The longer side's surplus stays unpaired, though it has been masked like the rest.
    for (std::size_t k = 0; k < std::min(previous_left.size(), current_left.size()); ++k)
        pairs.emplace_back(previous_left[k], current_left[k]);
    return pairs;
}

void share_type_protection(SchemaSnapshot& previous, SchemaSnapshot& current) {
    if (!secret_store().mask_secrets()) return;
    Json* previous_sets = array_member(previous.document, "result_sets");
    Json* current_sets = array_member(current.document, "result_sets");
    if (!previous_sets || !current_sets) return;
    for (auto [i, j] : pair_snapshot_entries(*previous_sets, *current_sets)) {
        // Looked up only after the result sets were paired, since that may add members to them and
        // so move their column lists.
        Json* previous_columns = array_member((*previous_sets)[i], "columns");
        Json* current_columns = array_member((*current_sets)[j], "columns");
        if (!previous_columns || !current_columns) continue;
        for (auto [a, b] : pair_snapshot_entries(*previous_columns, *current_columns)) {
            Json& before = (*previous_columns)[a];
            Json& now = (*current_columns)[b];
            if (!flag_set(before, "type_protected") && !flag_set(now, "type_protected")) continue;
            // Masking both sides keeps the plain type out of either document; the `type_shape`
            // stays and can still be compared.
            for (Json* column : {&before, &now}) protect_field(*column, "type", "type_protected");
        }
    }
}

std::string snapshot_text(const SchemaSnapshot& snapshot) {
    // Invalid UTF-8 is written as the replacement character; the default handler would throw
    // instead.
    return snapshot.document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kiv
