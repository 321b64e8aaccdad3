#pragma once
// A table handed over by the host (Arrow frames, each one IPC stream) loaded into a temporary
// table of the session. Values go in as bound parameters, names as quoted identifiers; the load
// is one transaction, so a failed load leaves the session as it was.

#include <sqlite3.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "kiv-protocol/src/wire/frames.h"
#include "kiv-protocol/src/wire/replies.h"
#include "lib/base/result.h"

namespace sqlite_plugin {

// The next Arrow frame of the load; none once the host has ended the table.
using NextArrowFrame = std::function<base::Result<std::optional<kiv::ArrowBytes>>()>;

// Replaces any temporary table of that name. The relation is the quoted name.
std::expected<kiv::reply::Loaded, kiv::reply::Error> load_table(sqlite3* db, const std::string& name,
                                                                const NextArrowFrame& next_frame);

}  // namespace sqlite_plugin
