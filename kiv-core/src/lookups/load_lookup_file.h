#pragma once
// Reading a declared lookup's data into its typed table: the reader is chosen by the file's
// extension, and every failure is one message (the caller names the file).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/lookups/lookup.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "lib/base/result.h"

namespace kiv {

// The bytes of a data file read as text (csv, json, jsonl), at most the limit's file bytes.
using LookupFileReader = std::function<base::Result<std::shared_ptr<const std::string>>(
    const std::filesystem::path& path, const LookupLimits& limits)>;

// The reader of a file's bytes that keeps nothing: "the file is larger than the limit of ..."
// past the limit's file bytes.
base::Result<std::string> read_lookup_bytes(const std::filesystem::path& path, const LookupLimits& limits);

// Keeps nothing between calls; callable from any thread. `read` reads a text file's bytes
// (read_lookup_bytes without it).
base::Result<LookupTable> load_lookup_file(const std::filesystem::path& project_folder, const Lookup& lookup,
                                           const LookupLimits& limits = {},
                                           const LookupFileReader& read = {});

// What the project loader does with each declared lookup: reads it only to check it, and
// records a failure as an `invalid-lookup` error naming the lookup's file.
void check_lookup_files(const std::filesystem::path& project_folder,
                        const std::map<std::string, Lookup>& lookups, Diagnostics& diagnostics,
                        const LookupLimits& limits = {});

}  // namespace kiv
