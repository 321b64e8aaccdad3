#include "kiv-core/src/query/output_document.h"

#include <system_error>

#include "kiv-protocol/src/wire/json_text.h"
#include "lib/os/atomic_write.h"

namespace kiv {

base::Result<void> write_output_document(const std::filesystem::path& project_folder,
                                         const std::filesystem::path& output, const Json& document) {
    const std::filesystem::path path = project_folder / output;
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) return base::fail(error.message());
    if (auto written = os::write_atomic(path, json_text(document)); !written)
        return base::fail(std::move(written.error().message));
    return {};
}

}  // namespace kiv
