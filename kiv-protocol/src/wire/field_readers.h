#pragma once
// The connection and option fields a plugin declares in its `describe` reply: read as objects
// or in their positional (array) form, written as objects.

#include <optional>
#include <vector>

#include "kiv-protocol/src/wire/fields.h"
#include "kiv-protocol/src/wire/json_read.h"

namespace kiv {

base::Result<ConnectionField> read_connection_field(const Json& value);
base::Result<OptionField> read_option_field(const Json& value);
base::Result<std::vector<ConnectionField>> read_connection_fields(const Json& value);
base::Result<std::vector<OptionField>> read_option_fields(const Json& value);

std::optional<Json> wire_value(const ConnectionField& field);
std::optional<Json> wire_value(const OptionField& field);

}  // namespace kiv
