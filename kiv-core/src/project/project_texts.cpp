/*
 * Reads project files through a cache keyed by the path exactly as given.
 */
#include "kiv-core/src/project/project_texts.h"

#include <fstream>
#include <sstream>

#include "lib/text/utf8.h"

namespace kiv {

const std::string* ProjectTexts::read_project_text(const std::string& path) {
    if (auto found = texts_.find(path); found != texts_.end()) return &found->second;
    std::ifstream in(project_folder_ / path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return nullptr;
    std::string text = std::move(content).str();
    if (!text::is_valid_utf8(text)) return nullptr;
    // Map entries do not move, so pointers handed out earlier stay valid while later texts are
    // added.
    return &texts_.emplace(path, std::move(text)).first->second;
}

}  // namespace kiv
