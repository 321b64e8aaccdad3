#pragma once
// Whether a name can stand as one component of a path: a name given by a user or a file that
// becomes a folder or file name must never climb out of, or reach beside, its parent folder.

#include <optional>
#include <string_view>

namespace os {

// Why the name is no plain component, as a phrase that follows "it" ("is empty", "is `..`",
// "holds `/`", "holds `\`", "holds a NUL byte", "starts with a drive prefix"); none when it is one.
// Separators and drive prefixes of every platform count, so names travel between them.
std::optional<std::string_view> file_name_problem(std::string_view name);

}  // namespace os
