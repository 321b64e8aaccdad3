/*
 * Writes the record of an installed extension as JSON and reads back just its command, treating
 * every unusable file as having none.
 */
#include "kiv-core/src/extensions/extension_record.h"

#include <nlohmann/json.hpp>

#include "lib/os/read_file.h"

namespace kiv {

std::string extension_record_json(const ExtensionRecord& record) {
    // The ordered type keeps the keys as inserted; the plain one would sort them.
    nlohmann::ordered_json document;
    document["name"] = record.name;
    document["version"] = record.version;
    document["command"] = record.command;
    document["license"] = record.license;
    document["proprietary_license"] = record.proprietary_license;
    document["platform"] = record.platform;
    document["artifact_sha256"] = record.artifact_sha256;
    // Invalid UTF-8 is replaced, where the default handler would throw; -1 asks for the compact
    // form.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> read_record_command(const std::filesystem::path& version_folder) {
    auto text = os::read_file_bounded(version_folder / "extension.json", 1 << 20);
    // At most 1 MiB is read, and a file not read whole is never parsed.
    if (!text || !text->whole) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which the object test below turns
    // away.
    const nlohmann::json document = nlohmann::json::parse(text->bytes, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto command = document.find("command");
    if (command == document.end() || !command->is_string()) return std::nullopt;
    return command->get<std::string>();
}

}  // namespace kiv
