/*
 * Accepts a map such as `abc: 2` as one name with its value; an empty map, two keys or the single
 * key `name` give an error without a line.
 */
#include "kiv-core/src/config/name_version.h"

namespace kiv {

NodeResult<Named<nlohmann::ordered_json>> parse_name_version_pair(const Raw& node, std::uint64_t line) {
    auto entries = named_entries_from_node(node, line);
    if (!entries) return std::unexpected(entries.error());
    // The size is tested first, since `front()` needs an entry.
    if (entries->size() != 1 || entries->front().name == "name") {
        return std::unexpected(NodeError{std::nullopt, "not a single `name: version` pair"});
    }
    return std::move(entries->front());
}

}  // namespace kiv
