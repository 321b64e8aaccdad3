/*
 * Keeps file bytes in one locked map that read and keep fill and kept only looks into, keyed by
 * the path as written: `a.sql` and `./a.sql` are two entries.
 */
#include "kiv-core/src/render/file_texts.h"

#include "lib/os/read_file.h"

namespace kiv {

std::expected<std::shared_ptr<const std::string>, os::IoError> FileTexts::read(
    const std::filesystem::path& path) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = kept_.find(path.native()); found != kept_.end()) return found->second;
    }
    // Read without the lock, so a slow file doesn't hold up others. Two threads may both read it,
    // but try_emplace keeps the first text and gives it to both.
    auto text = os::read_whole_file(path);
    if (!text) return std::unexpected(std::move(text.error()));
    auto kept = std::make_shared<const std::string>(std::move(*text));
    std::lock_guard lock(mutex_);
    return kept_.try_emplace(path.native(), std::move(kept)).first->second;
}

std::shared_ptr<const std::string> FileTexts::keep(const std::filesystem::path& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    return kept_.try_emplace(path.native(), std::make_shared<const std::string>(std::move(bytes)))
        .first->second;
}

std::shared_ptr<const std::string> FileTexts::kept(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(path.native());
    return found == kept_.end() ? nullptr : found->second;
}

}  // namespace kiv
