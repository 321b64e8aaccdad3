#pragma once
// The spool folder a run keeps its results in while it works, and the spools that runs killed
// before they could remove their own leave in a Binding's run folders.

#include <filesystem>
#include <string_view>

namespace kiv {

// `<run folder>/.spool`, removed with everything in it when the run ends.
inline constexpr std::string_view spool_folder_name = ".spool";

// Removes the spool folders of the Binding's runs. Only the run that holds the Binding's lock
// calls it, before it makes its own run folder, so every run whose spool this finds has ended or
// lost its process. Only real folders are removed: a run folder, or a spool, that is a link stays.
void remove_ended_spools(const std::filesystem::path& binding_folder);

}  // namespace kiv
