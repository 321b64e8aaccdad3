#include "kiv-core/src/load/project_texts.h"

#include "kiv-core/src/render/file_texts.h"
#include "lib/text/utf8.h"

namespace kiv {

ProjectTexts::ProjectTexts(std::filesystem::path project_folder, std::shared_ptr<FileTexts> files)
    : project_folder_(std::move(project_folder)), files_(std::move(files)) {}

const std::string* ProjectTexts::read_project_text(const std::string& path) {
    if (auto checked = checked_.find(path); checked != checked_.end()) return checked->second;
    auto text = files_->read(project_folder_ / path);
    if (!text) return nullptr;
    // The cache keeps the text as long as the load keeps the cache, so its check stands too.
    const std::string* valid = text::is_valid_utf8(**text) ? text->get() : nullptr;
    checked_.emplace(path, valid);
    return valid;
}

}  // namespace kiv
