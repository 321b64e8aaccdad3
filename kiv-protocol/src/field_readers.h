#pragma once
// Reading the connection and option fields a plugin declares in its `describe` reply. A record
// comes as an object or in its positional (array) form.

#include <vector>

#include "kiv-protocol/src/fields.h"
#include "kiv-protocol/src/json_read.h"

namespace kiv {

base::Result<ConnectionField> read_connection_field(const Json& value);
base::Result<OptionField> read_option_field(const Json& value);
base::Result<std::vector<ConnectionField>> read_connection_fields(const Json& value);
base::Result<std::vector<OptionField>> read_option_fields(const Json& value);

}  // namespace kiv
