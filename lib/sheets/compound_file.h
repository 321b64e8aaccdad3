#pragma once
// Streams of a compound file (the OLE2 container of .xls workbooks), read from its bytes with
// every sector number and chain checked against the file.

#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace sheets {

// The bytes of the stream with this name (of the root storage or any storage below it);
// fails when the container is damaged or has no such stream.
base::Result<std::string> read_compound_stream(std::string_view file, std::u16string_view name);

}  // namespace sheets
