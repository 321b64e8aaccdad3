#pragma once
// The Python interpreter whose pip installed a copy of the program.

#include <filesystem>

namespace kiv {

// Walking up from the executable (itself first) to the first `site-packages` or `dist-packages`
// folder: the environment root is the parent of that folder's parent, or of the one above when
// the parent is named python* (as in lib/python3.12). Its interpreter when that is a regular
// file, else the bare command `python`.
std::filesystem::path find_pip_python(const std::filesystem::path& executable);

}  // namespace kiv
