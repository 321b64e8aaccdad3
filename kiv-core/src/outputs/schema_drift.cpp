/*
 * Compares a run's result sets with the snapshot stored in `last_success.json` and words each
 * difference as one text. `check_schema_drift` parses the stored file, masks both snapshots,
 * carries earlier types over to untyped columns, diffs the two and leaves the current one in
 * `state.pending_snapshot`. `save_schema_snapshot` writes that pending snapshot, so it belongs
 * after the check; without one it builds and masks a fresh snapshot. Diff and carry-over both work
 * on a `SnapshotIndex`, whose keys pair the entries of the two sides and whose stored positions
 * lead back into the JSON.
 */
#include "kiv-core/src/outputs/schema_drift.h"

#include <map>
#include <tuple>

#include <fmt/format.h>

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/os/atomic_write.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Named keys (by name, then occurrence) before protected ones (by ordinal).
struct SnapshotKey {
    bool is_protected = false;
    std::string name;
    std::size_t count = 0;  // occurrence or ordinal

    bool operator<(const SnapshotKey& other) const {
        // The diff walks maps in this order, so its texts follow names rather than places in the
        // document, and moving a uniquely named column is no difference.
        return std::tie(is_protected, name, count) < std::tie(other.is_protected, other.name, other.count);
    }
};

struct ColumnInfo {
    std::string name;
    std::string type;
    bool typed = false;  // false for a column without a type text, which is compared by name alone
    std::optional<Json> type_shape;
    bool type_protected = false;
    std::size_t position = 0;  // in the result set's `columns`
};

struct ResultSetInfo {
    std::string name;
    std::map<SnapshotKey, ColumnInfo> columns;
    std::size_t position = 0;  // in `result_sets`
};

using SnapshotIndex = std::map<SnapshotKey, ResultSetInfo>;

// Anything but a text gives an empty string, because a snapshot read back from disk may have any
// shape.
std::string text_member(const Json& entry, const char* key) {
    if (!entry.is_object()) return {};
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_member(const Json& entry, const char* key) {
    if (!entry.is_object()) return false;
    auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// The result refers into `entry` or to the static empty array, so it stays usable after the call
// as long as `entry` isn't changed.
const Json& list_member(const Json& entry, const char* key) {
    static const Json empty = Json::array();
    if (!entry.is_object()) return empty;
    auto it = entry.find(key);
    return it != entry.end() && it->is_array() ? *it : empty;
}

// Keys for the entries of one list, counted from the start of the list.
class KeyCounter {
  public:
    // Columns named `a`, `b`, `a` get the keys (`a`, 0), (`b`, 0) and (`a`, 1). Protected entries
    // have a count of their own and drop their masked name from the key; an entry without a text
    // name counts under the empty name.
    SnapshotKey next(const Json& entry) {
        if (flag_member(entry, "name_protected")) return {true, {}, protected_++};
        bool named = entry.is_object() && entry.contains("name") && entry["name"].is_string();
        std::string name = named ? entry["name"].get<std::string>() : std::string();
        return {false, name, names_[name]++};
    }

  private:
    std::size_t protected_ = 0;
    std::map<std::string, std::size_t> names_;
};

SnapshotIndex index_snapshot(const Json& snapshot) {
    SnapshotIndex index;
    KeyCounter result_set_keys;
    const Json& result_sets = list_member(snapshot, "result_sets");
    for (std::size_t i = 0; i < result_sets.size(); ++i) {
        const Json& entry = result_sets[i];
        ResultSetInfo info{text_member(entry, "name"), {}, i};
        // A new counter for each result set, so that a column's occurrence is counted within its
        // own set.
        KeyCounter column_keys;
        const Json& columns = list_member(entry, "columns");
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const Json& column = columns[j];
            const bool typed = column.is_object() && column.contains("type") && column["type"].is_string();
            ColumnInfo column_info{text_member(column, "name"),
                                   text_member(column, "type"),
                                   typed,
                                   std::nullopt,
                                   flag_member(column, "type_protected"),
                                   j};
            if (column.is_object() && column.contains("type_shape"))
                column_info.type_shape = column["type_shape"];
            info.columns.emplace(column_keys.next(column), std::move(column_info));
        }
        // The counter never hands out one key twice, so `emplace` drops no entry, even with
        // duplicate names.
        index.emplace(result_set_keys.next(entry), std::move(info));
    }
    return index;
}

// JSON equality with object members in any order.
bool same_shape(const Json& a, const Json& b) {
    // `ordered_json` compares members in their written order; parsing the text into plain `json`
    // sorts them, so {"a":1,"b":2} equals {"b":2,"a":1}. Arrays still compare in order.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

bool types_differ(const ColumnInfo& before, const ColumnInfo& now) {
    if (!before.typed || !now.typed) return false;
    // A masked type text says nothing about the real type, so the shapes decide. If either side
    // lacks a shape, no change is reported.
    if (before.type_protected || now.type_protected)
        return before.type_shape && now.type_shape && !same_shape(*before.type_shape, *now.type_shape);
    return before.type != now.type;
}

void diff_columns(const std::string& name, const ResultSetInfo& before, const ResultSetInfo& now,
                  std::vector<std::string>& texts) {
    // A renamed column has no partner under its old key, so it shows up twice: as removed here and
    // as added in the second loop.
    for (const auto& [key, column] : before.columns) {
        auto match = now.columns.find(key);
        if (match == now.columns.end())
            texts.push_back(fmt::format("`{}`: column `{}` removed", name, column.name));
        else if (types_differ(column, match->second))
            texts.push_back(fmt::format("`{}`: column `{}` changed type from {} to {}", name, column.name,
                                        column.type, match->second.type));
    }
    for (const auto& [key, column] : now.columns)
        if (!before.columns.contains(key))
            texts.push_back(fmt::format("`{}`: column `{}` added", name, column.name));
}

// The previous column's type, shape and protection in place of the current one's.
void take_type(const Json& previous, Json& current) {
    // A key the previous column lacks is erased, so the current column never ends up with a mix of
    // old and new type members.
    for (const char* key : {"type", "type_shape", "type_protected"}) {
        if (previous.contains(key))
            current[key] = previous[key];
        else
            current.erase(key);
    }
}

// A column that this run left untyped takes the previous snapshot's type, so that the reference
// keeps the type the rows last showed.
void keep_previous_types(const SchemaSnapshot& previous, SchemaSnapshot& current) {
    // Both indexes are built before anything is changed. Their positions stay right during the
    // loop because `take_type` alters members of a column, not the length of a list.
    const SnapshotIndex before = index_snapshot(previous.document), now = index_snapshot(current.document);
    const Json& previous_sets = list_member(previous.document, "result_sets");
    for (const auto& [key, current_set] : now) {
        auto match = before.find(key);
        if (match == before.end()) continue;
        const ResultSetInfo& previous_set = match->second;
        for (const auto& [column_key, column] : current_set.columns) {
            // A type seen in this run stands; only an untyped column looks for an earlier one. One
            // that held a type last time and only nulls now gets the old type back.
            if (column.typed) continue;
            auto same = previous_set.columns.find(column_key);
            if (same == previous_set.columns.end() || !same->second.typed) continue;
            take_type(list_member(previous_sets[previous_set.position], "columns")[same->second.position],
                      current.document["result_sets"][current_set.position]["columns"][column.position]);
        }
    }
}

base::Result<void> write_snapshot(const fs::path& path, const SchemaSnapshot& snapshot) {
    auto written = os::write_atomic(path, snapshot_text(snapshot));
    if (!written) return base::fail(written.error().message);
    return {};
}

}  // namespace

std::vector<std::string> diff_schema_snapshots(const SchemaSnapshot& previous,
                                               const SchemaSnapshot& current) {
    SnapshotIndex before = index_snapshot(previous.document), now = index_snapshot(current.document);
    std::vector<std::string> texts;
    // A result set that is gone gives one text, without a line for each of its columns.
    for (const auto& [key, result_set] : before) {
        auto match = now.find(key);
        if (match == now.end())
            texts.push_back(fmt::format("result set `{}` is gone", result_set.name));
        else
            diff_columns(result_set.name, result_set, match->second, texts);
    }
    for (const auto& [key, result_set] : now)
        if (!before.contains(key)) texts.push_back(fmt::format("result set `{}` is new", result_set.name));
    return texts;
}

std::vector<std::string> check_schema_drift(BindingState& state) {
    fs::path path = state.context.schema_folder / "last_success.json";
    SchemaSnapshot current = snapshot_result_sets(state.result_sets);
    // The way out when there is nothing to compare with: the current snapshot is still masked and
    // kept as pending, so that a later save has it. It moves `current` away, so nothing may use
    // that afterwards.
    auto keep_current = [&] {
        protect_snapshot(current);
        state.pending_snapshot = std::make_shared<SchemaSnapshot>(std::move(current));
        return std::vector<std::string>{};
    };
    auto text = os::read_whole_file(path);
    if (!text) return keep_current();
    // With exceptions turned off, `parse` returns a discarded value for invalid JSON instead of
    // throwing.
    SchemaSnapshot previous{Json::parse(*text, nullptr, false)};
    if (previous.document.is_discarded()) {
        emit_warning(state.context.sink,
                     fmt::format("  the schema snapshot {} isn't valid JSON, so this run's schemas weren't "
                                 "checked for drift; it is replaced after the next successful delivery",
                                 relative_slash_path(project_folder(state), path)));
        return keep_current();
    }
    // Kept to find out whether the protection steps below change the stored snapshot; the file is
    // rewritten only then.
    Json untouched = previous.document;
    protect_snapshot(previous);
    protect_snapshot(current);
    share_type_protection(previous, current);
    if (previous.document != untouched) {
        // This write comes before the drift result and doesn't depend on it. A failure only warns,
        // and the comparison goes on with the masked copy in memory.
        if (auto written = write_snapshot(path, previous); !written)
            emit_warning(
                state.context.sink,
                fmt::format("can't protect the existing schema snapshot at {}: {}; continuing "
                            "without rewriting it",
                            relative_slash_path(project_folder(state), path), written.error().message));
    }
    // Must follow the protection steps: a name flagged on one side only would get a different kind
    // of key there and find no partner. The diff builds its own indexes afterwards and so sees the
    // types filled in here.
    keep_previous_types(previous, current);
    auto texts = diff_schema_snapshots(previous, current);
    // Kept as pending even when differences were found, and moved only after the diff has read it.
    state.pending_snapshot = std::make_shared<SchemaSnapshot>(std::move(current));
    return texts;
}

base::Result<void> save_schema_snapshot(const BindingState& state) {
    std::error_code created;
    fs::create_directories(state.context.schema_folder, created);
    if (created) return base::fail(created.message());
    SchemaSnapshot snapshot;
    if (state.pending_snapshot) {
        // Copied, so the pending snapshot stays in the state; it was already masked when it was
        // stored there.
        snapshot = *state.pending_snapshot;
    } else {
        snapshot = snapshot_result_sets(state.result_sets);
        // A snapshot made here hasn't passed through the check, so it has to be masked before it
        // reaches the disk.
        protect_snapshot(snapshot);
    }
    return write_snapshot(state.context.schema_folder / "last_success.json", snapshot);
}

}  // namespace kiv
