#pragma once
// The text that names a GitHub repository, `owner/repo`.

#include <string_view>

namespace kiv {

// Two parts around one "/", each of ASCII letters, digits, ".", "_" and "-", neither of them "."
// or "..": the text goes unescaped into API paths (with the user's token), where nothing may step
// out of the repository or add a query.
bool is_github_repository(std::string_view text);

}  // namespace kiv
