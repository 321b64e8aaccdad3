/*
 * Rebuilds a JSON value as a node tree by recursion: the JSON type picks the node's kind and the
 * member that is filled. Scalars also get their text, while lists and maps hold their converted
 * children. Since no line is set, whoever reads the result has to supply the line to report.
 */
#include "kiv-core/src/config/json_to_node.h"

#include <nlohmann/json.hpp>

namespace kiv {

Raw json_to_node(const nlohmann::ordered_json& value) {
    Raw node;
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::boolean:
            node.kind = RawKind::boolean;
            node.boolean = value.get<bool>();
            node.text = node.boolean ? "true" : "false";
            break;
        case nlohmann::ordered_json::value_t::number_integer:
            node.kind = RawKind::signed_integer;
            node.signed_integer = value.get<std::int64_t>();
            node.text = value.dump();
            break;
        case nlohmann::ordered_json::value_t::number_unsigned:
            // The JSON parser stores non-negative integers as unsigned, so a plain 5 arrives here
            // and has to be made signed. 9223372036854775807 is the last value that becomes
            // signed; 9223372036854775808 stays unsigned, because it would not fit.
            if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
                node.kind = RawKind::signed_integer;
                node.signed_integer = value.get<std::int64_t>();
            } else {
                node.kind = RawKind::unsigned_integer;
                node.unsigned_integer = value.get<std::uint64_t>();
            }
            node.text = value.dump();
            break;
        case nlohmann::ordered_json::value_t::number_float:
            node.kind = RawKind::floating;
            node.floating = value.get<double>();
            node.text = value.dump();
            break;
        case nlohmann::ordered_json::value_t::string:
            node.kind = RawKind::string;
            node.text = value.get<std::string>();
            break;
        case nlohmann::ordered_json::value_t::array:
            node.kind = RawKind::list;
            for (const auto& item : value) node.items.push_back(json_to_node(item));
            break;
        case nlohmann::ordered_json::value_t::object:
            node.kind = RawKind::map;
            for (const auto& [key, item] : value.items()) yaml::add_entry(node, key, json_to_node(item));
            break;
        default:
            // A JSON null ends here and leaves the node as it was constructed, which is a null
            // node.
            break;
    }
    return node;
}

}  // namespace kiv
