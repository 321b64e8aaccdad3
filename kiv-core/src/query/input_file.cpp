/*
 * Reads a whole file and lets its bytes through as text only once they have passed the UTF-8
 * check, so a caller receives valid text or an error.
 */
#include "kiv-core/src/query/input_file.h"

#include "lib/os/read_file.h"
#include "lib/text/utf8.h"

namespace kiv {

base::Result<std::string> read_input_text(const std::filesystem::path& project_folder,
                                          const std::filesystem::path& input) {
    auto bytes = os::read_whole_file(project_folder / input);
    if (!bytes) return base::fail(std::move(bytes.error().message));
    if (!text::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

}  // namespace kiv
