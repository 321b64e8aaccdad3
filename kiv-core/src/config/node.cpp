#include "kiv-core/src/config/node.h"

#include <cmath>
#include <iterator>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/text/white_space.h"
#include "lib/yaml/reader.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

std::string_view first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

Json float_to_json(double value, NonFiniteFloats non_finite) {
    if (!std::isfinite(value) && non_finite == NonFiniteFloats::as_null) return nullptr;
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return value;
}

// A small map is searched member by member; a large one through an index of its keys.
constexpr std::size_t member_scan_limit = 16;

Json node_map_entry_to_json(const RawEntry& entry, NonFiniteFloats non_finite) {
    return node_to_json(entry.value, non_finite);
}

Json collect_node_map_json(const Raw& node, NonFiniteFloats non_finite) {
    // The members are gathered in a list of their own: adding them to the JSON object one by one
    // searches it each time, which makes a large map quadratic. The index keeps the rule for a
    // repeated key.
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(node.entries.size());
    std::unordered_map<std::string_view, std::size_t> positions;
    const bool indexed = node.entries.size() > member_scan_limit;
    for (const RawEntry& entry : node.entries) {
        std::optional<std::size_t> position;
        if (indexed) {
            if (auto found = positions.find(entry.key.text); found != positions.end()) {
                position = found->second;
            }
        } else {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == entry.key.text) {
                    position = i;
                    break;
                }
            }
        }
        if (position) {
            members[*position].second = node_map_entry_to_json(entry, non_finite);
            continue;
        }
        if (indexed) positions.emplace(entry.key.text, members.size());
        members.emplace_back(entry.key.text, node_map_entry_to_json(entry, non_finite));
    }
    return Json(
        Json::object_t(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end())));
}

}  // namespace

void filter_node_entries(Raw& root) {
    if (root.kind != RawKind::map) return;
    yaml::erase_if(root.entries, [](const RawEntry& e) { return e.key.text.starts_with("x-"); });
}

std::expected<Raw, YamlError> parse_yaml_node(std::string_view text) {
    if (text::trim_white_space(text).empty()) return Raw{};
    auto parsed = yaml::parse(text);
    if (!parsed) {
        // The reader keeps its message and its position apart; the position is kept as the line.
        const yaml::Error& error = parsed.error();
        YamlError failure{std::nullopt, std::string(first_line(error.message))};
        if (error.line != 0) failure.line = error.line;
        return std::unexpected(std::move(failure));
    }
    filter_node_entries(*parsed);
    return std::move(*parsed);
}

Json node_to_json(const Raw& node, NonFiniteFloats non_finite) {
    switch (node.kind) {
        case RawKind::null:
            return nullptr;
        case RawKind::boolean:
            return node.boolean;
        case RawKind::signed_integer:
            return node.signed_integer;
        case RawKind::unsigned_integer:
            return node.unsigned_integer;
        case RawKind::floating:
            return float_to_json(node.floating, non_finite);
        case RawKind::string:
            return node.text;
        case RawKind::list: {
            Json array = Json::array();
            for (const Raw& item : node.items) array.push_back(node_to_json(item, non_finite));
            return array;
        }
        case RawKind::map:
            return collect_node_map_json(node, non_finite);
    }
    return nullptr;
}

}  // namespace kiv
