/*
 * Reads single values out of the project file, parsing the file anew on each call and keeping no
 * state between calls. A read gets the root map from read_project_root, finds its key with
 * first_entry and then checks the type of the value. A miss at any of these steps gives nullopt,
 * so callers can't tell a missing key from a broken file.
 */
#include "kiv-core/src/target/early_project_reads.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/node.h"
#include "lib/os/read_file.h"
#include "lib/text/digits.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

// Turns away a root that is not a map, so callers can hand the result to first_entry without
// checking its kind again.
std::optional<Raw> read_project_root(const std::filesystem::path& project_folder) {
    auto text = os::read_whole_file(project_folder / "kiv_project.yml");
    if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
    auto root = parse_yaml_node(*text);
    if (!root || root->kind != RawKind::map) return std::nullopt;
    return std::move(*root);
}

// The first entry of that key decides; later duplicates are not looked at.
const Raw* first_entry(const Raw& map, std::string_view key) {
    for (const RawEntry& entry : map.entries) {
        if (entry.key.text == key) return &entry.value;
    }
    return nullptr;
}

// Trims before it takes off the sign, and takes off one sign at most: " +12 " reaches
// decimal_digits as "12".
std::optional<std::uint64_t> whole_number_text(std::string_view spelled) {
    std::string_view digits = text::trim_white_space(spelled);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    return text::decimal_digits(digits);
}

}  // namespace

std::optional<std::string> read_project_target_path(const std::filesystem::path& project_folder) {
    auto root = read_project_root(project_folder);
    if (!root) return std::nullopt;
    const Raw* value = first_entry(*root, "target_path");
    if (!value || value->kind != RawKind::string) return std::nullopt;
    // `value` points into `root`, which ends with this call, so the text is copied out.
    return value->text;
}

std::optional<bool> read_project_mask_secrets(const std::filesystem::path& project_folder) {
    auto root = read_project_root(project_folder);
    if (!root) return std::nullopt;
    const Raw* value = first_entry(*root, "mask_secrets");
    if (!value) return std::nullopt;
    nlohmann::ordered_json json = node_to_json(*value);
    if (!json.is_boolean()) return std::nullopt;
    return json.get<bool>();
}

std::optional<std::uint64_t> read_project_flag(const std::filesystem::path& project_folder,
                                               std::string_view flag) {
    auto root = read_project_root(project_folder);
    if (!root) return std::nullopt;
    const Raw* flags = first_entry(*root, "flags");
    if (!flags || flags->kind != RawKind::map) return std::nullopt;
    const Raw* value = first_entry(*flags, flag);
    if (!value) return std::nullopt;
    nlohmann::ordered_json json = node_to_json(*value);
    // Has to come before the signed test: is_number_integer also holds for unsigned numbers, and
    // one above the int64 range would turn negative there. A -1 passes neither test and gives
    // nullopt.
    if (json.is_number_unsigned()) return json.get<std::uint64_t>();
    if (json.is_number_integer() && json.get<std::int64_t>() >= 0) return json.get<std::uint64_t>();
    if (json.is_string()) return whole_number_text(json.get<std::string>());
    return std::nullopt;
}

}  // namespace kiv
