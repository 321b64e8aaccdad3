#pragma once
// Streams of a compound file (the OLE2 container of .xls workbooks), read from its bytes with
// every sector number, chain and size checked against the file before it is used.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace sheets {

// The bytes of the first of the named streams (compared without regard to ASCII case, as
// compound files compare names) that the root storage holds itself, or nothing when it holds
// none of them; fails when the container is damaged.
base::Result<std::optional<std::string>> read_compound_stream(
    std::string_view file, std::initializer_list<std::u16string_view> names);

}  // namespace sheets
