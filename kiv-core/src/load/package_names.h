#pragma once
// Macro packages are called through their names, and `dispatch` searches packages by name: a
// package named like something templates already reach would be hidden, and a search target
// must be this project or an installed package.

namespace kiv {

struct LoadContext;

// The installed packages against the template names, the project's macros and its name; then
// every `dispatch` search target.
void check_package_names(LoadContext& context);

}  // namespace kiv
