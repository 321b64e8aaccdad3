#include "lib/minisign/encoding.h"

#include <sodium.h>

namespace minisign {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool decode_base64(std::string_view text, std::span<std::uint8_t> out) {
    std::size_t decoded = 0;
    // With no end pointer given, libsodium refuses any character outside the alphabet and
    // incomplete padding; a longer text than `out` holds is refused too.
    const int status = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded,
                                         nullptr, sodium_base64_VARIANT_ORIGINAL);
    return status == 0 && decoded == out.size();
}

}  // namespace minisign
