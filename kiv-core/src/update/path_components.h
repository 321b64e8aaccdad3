#pragma once
// The component tests that tell how a copy of the program was installed from where it lies.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The components of the path, the root among them, each as text (invalid UTF-8 replaced) in
// lower case.
std::vector<std::string> lowercase_components(const std::filesystem::path& path);

// Some component equal to `first` is directly followed by one equal to `second`.
bool has_component_pair(const std::vector<std::string>& components, std::string_view first,
                        std::string_view second);

// The variable is set and not empty, its folder can be made canonical, and the path lies inside
// it, component by component.
bool path_under_env_dir(const std::filesystem::path& path, const char* variable);

}  // namespace kiv
