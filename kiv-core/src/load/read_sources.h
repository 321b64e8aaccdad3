#pragma once
// Reading the `sources:` declarations of the project's files into the project's sources. dbt keys
// that kiv does not use are accepted and warned about once per file; every other problem is an
// error, and reading goes on with the next item.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/project/source.h"

namespace kiv {

struct YamlDocument;

// The files in the order given (kiv_project.yml first, then walk order); a source name declared
// again is reported and the first declaration stays.
std::map<std::string, Source> read_sources_files(
    const std::vector<std::shared_ptr<const YamlDocument>>& files, Diagnostics& diagnostics);

}  // namespace kiv
