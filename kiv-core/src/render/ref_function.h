#pragma once
// ref(name): another query's single statement as a parenthesised subquery, or a lookup as
// inline SQL or as the table the source loaded it into.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/render/render_slots.h"
#include "lib/jinja/object.h"

namespace kiv {

class CompiledTemplates;
class FileTexts;
struct LookupState;

using RefChain = Locked<std::vector<std::string>>;  // the .sql refs being rendered, outermost first

struct RefScope {
    std::filesystem::path project_dir;
    std::string macro_header;                     // put in front of every referenced file
    std::shared_ptr<CompiledTemplates> compiled;  // of the Renderer's macro set-up
    std::shared_ptr<FileTexts> texts;             // and its files
    std::shared_ptr<const std::map<std::string, std::string>> sql_files;  // basename to path; may be none
    std::shared_ptr<RefChain> chain;
    std::shared_ptr<LookupState> lookups;
};

jinja::Function ref_function(RefScope scope);

}  // namespace kiv
