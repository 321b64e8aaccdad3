/*
 * Adds a profile by working on two views of the same file: the parsed document tells which section
 * key to use and whether the name is taken, and the list of text lines is what gets edited. The
 * new entry is built as YAML nodes, emitted, indented and split into lines, then spliced into the
 * section or appended with a new header. All checks come before the write, which replaces the file
 * in one step.
 */
#include "kiv-core/src/init/profile_writer.h"

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/node.h"
#include "lib/os/atomic_write.h"
#include "lib/os/read_file.h"
#include "lib/term/status_line.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"
#include "lib/yaml/emitter.h"
#include "lib/yaml/scalar.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// An answer that isn't text must hold a 64-bit integer; `std::get` throws for any other
// alternative.
yaml::Node answer_node(const AnswerValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return yaml::string_scalar(*text);
    yaml::Node number;
    number.kind = yaml::Kind::signed_integer;
    number.signed_integer = std::get<std::int64_t>(value);
    return number;
}

yaml::Node entry_node(std::string_view name, std::string_view target, std::string_view plugin,
                      const FieldAnswers& answers) {
    yaml::Node settings = yaml::map_node();
    // `type` has to be added first, because the loop below replaces it by position, as entry 0.
    yaml::add_entry(settings, "type", yaml::string_scalar(std::string(plugin)));
    for (const FieldAnswer& answer : answers.entries()) {
        // An answer named `type` takes the plugin name's place.
        if (answer.name == "type")
            settings.entries[0].value = answer_node(answer.value);
        else
            yaml::add_entry(settings, answer.name, answer_node(answer.value));
    }
    yaml::Node targets = yaml::map_node();
    yaml::add_entry(targets, std::string(target), std::move(settings));
    yaml::Node profile = yaml::map_node();
    if (target != "dev") yaml::add_entry(profile, "target", yaml::string_scalar(std::string(target)));
    yaml::add_entry(profile, "targets", std::move(targets));
    yaml::Node entry = yaml::map_node();
    yaml::add_entry(entry, std::string(name), std::move(profile));
    return entry;
}

// "\n" or "\r\n" ends a line; a final line break makes no empty line after it.
std::vector<std::string> split_lines(std::string_view text) {
    // Each line is copied into its own string, so the list can grow and be rearranged without
    // pointing into the original text.
    std::vector<std::string> lines;
    for (std::string_view line : term::split_lines(text)) lines.emplace_back(line);
    return lines;
}

bool is_blank(std::string_view line) { return text::trim_white_space(line).empty(); }

// Where the section's content ends: before the next line that starts in the first column with
// anything but "#".
std::size_t section_end(const std::vector<std::string>& lines, std::size_t header) {
    for (std::size_t at = header + 1; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (!line.empty() && line[0] != ' ' && line[0] != '#') return at;
    }
    return lines.size();
}

// White space after the colon is ignored but leading white space isn't, so an indented
// `connections:` nested under another key is never taken for the section's header.
std::optional<std::size_t> header_line(const std::vector<std::string>& lines, const std::string& header) {
    for (std::size_t at = 0; at < lines.size(); ++at)
        if (text::trim_trailing_white_space(lines[at]) == header) return at;
    return std::nullopt;
}

// Steps back over the blank lines that end the section, so they go on separating it from the next
// one. With the header at 0, content at 1, a blank line at 2 and the next section at 3, the block
// goes in at 2 with a blank line of its own in front. The loop stops right after the header, and a
// section without content gets no extra blank line.
void insert_block(std::vector<std::string>& lines, std::size_t header, std::vector<std::string> block) {
    std::size_t at = section_end(lines, header);
    while (at > header + 1 && is_blank(lines[at - 1])) --at;
    if (at > header + 1) block.insert(block.begin(), std::string());
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
}

// Trailing blank lines are dropped and one is put back as the separator; in an empty file the
// header becomes the first line.
void append_section(std::vector<std::string>& lines, std::string header,
                    const std::vector<std::string>& block) {
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
    if (!lines.empty()) lines.emplace_back();
    lines.push_back(std::move(header));
    lines.insert(lines.end(), block.begin(), block.end());
}

// The existing text; a missing file is an empty one.
base::Result<std::string> existing_text(const fs::path& path) {
    // The status is that of the link itself, so a link to a missing target counts as present and
    // ends in a read error instead of passing for an empty file.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return std::string();
    auto text = os::read_whole_file(path);
    if (!text) return base::fail(fmt::format("can't read {}: {}", path.string(), text.error().message));
    if (!text::is_valid_utf8(*text))
        return base::fail(
            fmt::format("{} isn't UTF-8 text, so no profile can be added to it", path.string()));
    return std::move(*text);
}

// Connection profiles go under `sources` when the file has that key and no `connections`; with
// both keys, or neither, they go under `connections`.
std::string section_key(const nlohmann::ordered_json& document, ProfileKind kind) {
    if (kind == ProfileKind::destination) return "destinations";
    if (document.is_object() && !document.contains("connections") && document.contains("sources"))
        return "sources";
    return "connections";
}

}  // namespace

base::Result<void> save_profile(const fs::path& path, ProfileKind kind, std::string_view name,
                                std::string_view target, std::string_view plugin,
                                const FieldAnswers& answers) {
    auto text = existing_text(path);
    if (!text) return std::unexpected(text.error());
    nlohmann::ordered_json document;
    if (auto root = parse_yaml_node(*text)) document = node_to_json(*root);
    const std::string key = section_key(document, kind);
    const bool has_section = document.is_object() && document.contains(key);
    if (has_section) {
        const nlohmann::ordered_json& section = document[key];
        if (section.is_object() && section.contains(name))
            return base::fail(fmt::format("{} profile `{}` already exists in {}", profile_role_word(kind),
                                          name, path.string()));
    }

    // The block is emitted before the lines are touched, so an entry that can't be emitted ends
    // the call here. The indent places it below the section's key instead of beside it.
    auto block_text = yaml::emit_block(entry_node(name, target, plugin, answers));
    if (!block_text) return std::unexpected(block_text.error());
    std::vector<std::string> block = split_lines(term::indent_lines(*block_text));

    std::vector<std::string> lines = split_lines(*text);
    const std::string header = key + ":";
    if (auto found = header_line(lines, header)) {
        insert_block(lines, *found, std::move(block));
    } else if (has_section) {
        return base::fail(
            fmt::format("{} has `{}` in a form that a profile can't be added to (the line must be `{}` "
                        "alone, in the first "
                        "column); add the {} profile `{}` there by hand",
                        path.string(), key, header, profile_role_word(kind), name));
    } else {
        append_section(lines, header, block);
    }

    std::string written;
    // The last line gets a line break too, even if the file had none at its end.
    for (const std::string& line : lines) written.append(line).append("\n");
    std::error_code error;
    // The first profile may be saved before its folder exists, so the folder has to be made ahead
    // of the write.
    fs::create_directories(path.parent_path(), error);
    if (error) return base::fail(error.message());
    auto put = os::write_atomic(path, written);
    if (!put) return base::fail(fmt::format("can't write {}: {}", path.string(), put.error().message));
    return {};
}

}  // namespace kiv
