#pragma once
// Names that become folders of the target folder (reports, Sets) are checked before any path is
// built from them, so that no name reaches outside its parent folder.

#include <string_view>

#include "lib/base/result.h"

namespace kiv {

// "{what} `{name}` can't name a folder: it {problem}", as "Set name `../x` can't name a folder:
// it holds `/`".
base::Result<void> check_folder_name(std::string_view what, std::string_view name);

}  // namespace kiv
