#include "kiv-core/src/project/project_texts.h"

#include <fstream>
#include <sstream>

#include "lib/text/utf8.h"

namespace kiv {

std::optional<std::string> ProjectTexts::read_project_text(const std::string& path) {
    if (auto found = texts_.find(path); found != texts_.end()) return found->second;
    std::ifstream in(project_folder_ / path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = std::move(content).str();
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return texts_.emplace(path, std::move(text)).first->second;
}

}  // namespace kiv
