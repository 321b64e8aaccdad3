#pragma once
// Reading a declared lookup's data into its typed table: the reader is chosen by the file's
// extension, and every failure is one message (the caller names the file).

#include <filesystem>
#include <map>
#include <string>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/lookups/lookup.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "lib/base/result.h"

namespace kiv {

// Keeps nothing between calls; callable from any thread.
base::Result<LookupTable> load_lookup_file(const std::filesystem::path& project_folder, const Lookup& lookup,
                                           const LookupLimits& limits = {});

// What the project loader does with each declared lookup: reads it only to check it, and
// records a failure as an `invalid-lookup` error naming the lookup's file.
void check_lookup_files(const std::filesystem::path& project_folder,
                        const std::map<std::string, Lookup>& lookups, Diagnostics& diagnostics,
                        const LookupLimits& limits = {});

}  // namespace kiv
