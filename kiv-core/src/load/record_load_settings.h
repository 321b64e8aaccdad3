#pragma once
// The settings that the load decides, recorded with where each came from.

namespace kiv {

struct LoadContext;

// Records `target`, `target_path`, `profiles_dir`, `plugins_dir` and `registry_url`.
void record_load_settings(LoadContext& context);

}  // namespace kiv
