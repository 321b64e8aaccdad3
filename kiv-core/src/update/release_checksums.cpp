/*
 * Finds one file's digest in a checksum list by cutting the list into lines and splitting each at
 * its first white space. The first line whose name matches exactly wins, so later duplicates are
 * not looked at, and an empty list gives none.
 */
#include "kiv-core/src/update/release_checksums.h"

#include "lib/text/ascii.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

struct ChecksumLine {
    std::string_view digest;
    std::string_view file_name;
};

std::optional<ChecksumLine> split_line(std::string_view line) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        const std::size_t width = text::white_space_length_at(line, at);
        if (width == 0) continue;
        std::string_view name = text::trim_white_space(line.substr(at + width));
        while (name.starts_with('*')) name.remove_prefix(1);
        // The line "AB12  *kiv.zip" gives the digest "AB12" and the name "kiv.zip".
        return ChecksumLine{line.substr(0, at), name};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_checksum_entry(std::string_view list, std::string_view file_name) {
    // The views below point into this copy, so it has to live until the loop ends.
    const std::string text = text::to_utf8_lossy(list);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const auto entry = split_line(line);
        if (entry && entry->file_name == file_name) return text::ascii_lower(entry->digest);
    }
    return std::nullopt;
}

}  // namespace kiv
