#pragma once
// The schema snapshot of a Binding's result sets (`last_success.json`): for each result set its
// name and, for each column, its name and, once some row has shown it, its type text and type
// shape (a column without them is untyped and compared by name alone). Names and types that hold a
// secret are written masked and flagged as protected; protection spreads to the entries that
// can no longer be told apart from a protected one, which are then matched by position.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/result_set.h"

namespace arrow {
struct Field;
}

namespace kiv {

// The snapshot document; a previous one read back may be any JSON value.
struct SchemaSnapshot {
    nlohmann::ordered_json document;
};

SchemaSnapshot snapshot_result_sets(const std::vector<SpooledResultSet>& result_sets);
nlohmann::ordered_json snapshot_result_set(const SpooledResultSet& result_set);
nlohmann::ordered_json snapshot_column(const arrow::Field& field);

// Masks every name and type that holds a secret, flagging it protected.
void protect_snapshot(SchemaSnapshot& snapshot);

// Pairs the result sets, and within them the columns, of the two snapshots; a column pair of
// which either side is type-protected gets its type masked on both sides.
void share_type_protection(SchemaSnapshot& previous, SchemaSnapshot& current);

// (previous position, current position): first by name, then the unmatched ones by position
// once protection has spread to them.
std::vector<std::pair<std::size_t, std::size_t>> pair_snapshot_entries(nlohmann::ordered_json& previous,
                                                                       nlohmann::ordered_json& current);

// Two-space indentation, ": " after keys, `[]` and `{}` when empty, UTF-8 as it is, no newline
// at the end.
std::string snapshot_text(const SchemaSnapshot& snapshot);

}  // namespace kiv
