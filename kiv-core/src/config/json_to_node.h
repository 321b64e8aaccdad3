#pragma once
// A JSON value as a configuration node, so that values that were merged as JSON can be read by
// the same record readers as a file's nodes. The nodes carry no lines.

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/node.h"

namespace kiv {

// Integers that fit a signed 64-bit integer become signed, larger non-negative ones unsigned,
// any other number a float; maps keep their key order.
Raw json_to_node(const nlohmann::ordered_json& value);

}  // namespace kiv
