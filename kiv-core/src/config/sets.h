#pragma once
// Sets documents (Set name to declaration) and the items of a report's `sets:` list.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

struct SetDeclaration {
    Plain<std::string> profile;
    Plain<nlohmann::ordered_json> vars;
    Plain<std::string> locale;
};

// Each Set by name with its key line: no declaration when the name has no value, or a failed one.
using SetDeclarationEntry = Named<Loose<std::optional<SetDeclaration>>>;

struct SetQueryMap {
    Plain<std::string> query;
    Plain<bool> tab;
    Plain<std::string> tab_name;
};

// A bare query name or a map entry; a failed entry keeps the item's line.
using SetQueryEntry = Loose<OneOf<std::string, SetQueryMap>>;

struct SetMapItem {
    Plain<std::string> name;
    Given<std::string> profile;
    Plain<nlohmann::ordered_json> vars;
    Given<std::vector<std::string>> exclude;
    Given<std::vector<SetQueryEntry>> queries;
    Plain<nlohmann::ordered_json> tab_names;
    std::optional<nlohmann::ordered_json> output;
    Plain<std::string> locale;
    bool schedule = false;
    std::vector<CapturedKey> unknown;
};

// A name item or a map item, or a failed item, at the item's position.
using SetEntry = Located<Loose<OneOf<std::string, SetMapItem>>>;

NodeResult<std::vector<SetDeclarationEntry>> sets_file_from_node(const Raw& root);
SetEntry set_entry_from_node(const Raw& node);
SetQueryEntry set_query_entry_from_node(const Raw& node);
// The field number of a map item's key: `name` 0 ... `schedule` 8, `$unknown` 9, other text 10.
std::size_t set_key_from_str(std::string_view key);

std::string describe(const SetDeclaration& declaration);
std::string describe(const SetQueryMap& entry);
std::string describe(const SetMapItem& item);

}  // namespace kiv
