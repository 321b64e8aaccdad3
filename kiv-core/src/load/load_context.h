#pragma once
// Everything one load works with: the folder, the options, the findings, the project as built so
// far and what the steps hand on to later steps. Lives only during one load.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/project_file.h"
#include "kiv-core/src/load/folder_configs.h"
#include "kiv-core/src/load/load_options.h"
#include "kiv-core/src/load/profile_refs.h"
#include "kiv-core/src/load/project_documents.h"
#include "kiv-core/src/load/project_texts.h"
#include "kiv-core/src/load/project_walk.h"
#include "kiv-core/src/load/ref_cycles.h"
#include "kiv-core/src/load/used_formats.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

class HttpTimeoutSlot;
class SecretStore;
struct MacroSetup;

struct LoadContext {
    LoadContext(std::filesystem::path folder, LoadOptions load_options);

    std::filesystem::path project_folder;  // as the caller named it; no other folder is looked at
    LoadOptions options;
    Diagnostics diagnostics;
    // The process's, unless a test gives its own.
    SecretStore* secrets;
    HttpTimeoutSlot* http_timeout;

    // Filled step by step; moved out when the load succeeds. It holds the target folder and the
    // project's format options too.
    Project project;
    // The target folder relative to the project folder when it lies inside it.
    std::optional<std::filesystem::path> relative_target_folder = std::filesystem::path("target");

    ProjectDocument project_document;  // kiv_project.yml as read
    ProjectFile project_record;        // and as typed
    ProjectWalk walk;
    FolderConfigs folder_configs;
    ProjectDocuments documents;
    ProfileRefs profile_refs;
    UsedFormats used_formats;
    ProjectTexts texts;

    // Names that reports list or `ref()` calls name: their `.sql` files are no unmanaged reports.
    std::set<std::string> listed_queries;
    RefGraph ref_graph;
    // The macro files as read once for the load's environments (load_macros).
    std::shared_ptr<const MacroSetup> macros;
};

}  // namespace kiv
