#pragma once
// The output formats that the project uses, each with the first output that uses it, checked
// later against the declared plugins.

#include <filesystem>
#include <map>
#include <string>

namespace kiv {

struct FormatUse {
    std::string label;  // of the output
    std::filesystem::path file;
};

using UsedFormats = std::map<std::string, FormatUse>;  // by format name

}  // namespace kiv
