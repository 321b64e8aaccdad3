#pragma once
// Running the system's git for the package installer.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv {

inline constexpr std::string_view git_missing_text =
    "git isn't installed (needed for git packages); install git, or use a `local:` package";

// Runs `git` from the search path with the arguments, in the folder when one is given, with an
// empty standard input, no prompt for credentials and the `ext::` transport (which runs commands)
// refused. Gives the standard output, decoded as UTF-8 with invalid sequences replaced and
// trimmed. Fails with the text above when git can't be found, "can't run git: {}" when it can't
// start, and "git {arguments}: {standard error, or `exited with ...`}" when it fails; addresses
// in the message show no user information.
base::Result<std::string> run_git(std::span<const std::string> args,
                                  const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace kiv
