#pragma once
// A report's variable declarations: a strict read in which one bad declaration loses them all.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/config/variable_type.h"

namespace kiv {

struct Definition {
    VariableType type = VariableType::string;
    std::optional<nlohmann::ordered_json> default_value;
    std::optional<std::vector<nlohmann::ordered_json>> allowed;
    std::optional<std::string> description;
    bool required = false;
    std::optional<std::string> pattern;
    std::optional<std::uint32_t> max_length;
};

// Sorted by name in byte order; a name given twice keeps its later declaration.
using VarSchema = std::map<std::string, Definition>;

NodeResult<VarSchema> var_schema_from_node(const Raw& node, std::uint64_t line);
NodeResult<Definition> definition_from_node(const Raw& node, std::uint64_t line);

std::string describe(VariableType type);
std::string describe(const Definition& definition);
std::string describe(const VarSchema& schema);

}  // namespace kiv
