#pragma once
// extension.json, the record of one installed extension version: one compact JSON object with
// `name`, `version`, `command`, `license`, `proprietary_license`, `platform` and
// `artifact_sha256`, in that order.

#include <filesystem>
#include <optional>
#include <string>

namespace kiv {

struct ExtensionRecord {
    std::string name;
    std::string version;
    std::string command;
    std::string license;
    bool proprietary_license = false;
    std::string platform;
    std::string artifact_sha256;
};

// The document as written: no blanks, no line breaks, no final line break.
std::string extension_record_json(const ExtensionRecord& record);

// The `command` string of the extension.json in the version folder; none when the file can't be
// read, isn't JSON or has no string there.
std::optional<std::string> read_record_command(const std::filesystem::path& version_folder);

}  // namespace kiv
