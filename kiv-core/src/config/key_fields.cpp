/*
 * Reads a record through its key table: each field is handed to the entry at its position, and
 * required keys are checked only after that, so a strict reader's error is reported before a
 * missing key.
 */
#include "kiv-core/src/config/key_fields.h"

namespace kiv {

NodeResult<void> read_fields(const Raw& node, std::uint64_t line, std::span<const KeyField> fields) {
    std::vector<std::string_view> keys;
    keys.reserve(fields.size());
    for (const KeyField& field : fields) keys.push_back(field.key);
    std::vector<bool> delivered(fields.size(), false);
    auto read = read_record(node, line, keys, [&](const Field& field) {
        // Marked before the reader runs: a required key with a bad value still counts as given.
        delivered[field.position] = true;
        return fields[field.position].read(field);
    });
    if (!read) return read;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !delivered[i]) {
            return std::unexpected(record_error(node, missing_key_error(fields[i].key)));
        }
    }
    return {};
}

}  // namespace kiv
