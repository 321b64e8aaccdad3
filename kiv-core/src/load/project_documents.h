#pragma once
// The YAML files of a project sorted by what they hold: report fragments, Sets, schedules and
// timings documents, and the documents that declare plugins or sources.

#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/report_file.h"
#include "kiv-core/src/config/yaml_file.h"
#include "kiv-core/src/load/project_walk.h"

namespace kiv {

class FileTexts;

// One YAML file as read, shared by every list that holds it.
using ProjectDocument = std::shared_ptr<const YamlDocument>;

struct PluginDocument {
    ProjectDocument document;
    const Raw* plugins = nullptr;  // the `plugins` value inside the document; none without the key
};

// One report file as read.
struct ReportFragment {
    ReportFile values;
    ProjectDocument document;
    std::vector<CapturedKey> keys;    // its top-level keys but the plugin and source sections, in file order
    std::vector<std::string> folder;  // the report folder: the file's folders below the first
    std::string name;
    bool named_explicitly = false;
};

struct ProjectDocuments {
    std::vector<PluginDocument> plugin_documents;
    std::vector<ProjectDocument> sources_documents;
    std::vector<ProjectDocument> schedules_documents;
    std::vector<ProjectDocument> timings_documents;
    std::vector<ProjectDocument> sets_documents;
    std::vector<ReportFragment> report_fragments;
};

// The folders of a project-relative path without the first one: reports/sales/eu/a.yml gives
// sales, eu.
std::vector<std::string> report_folder_of(const std::string& label);

// kiv_project.yml comes first among the plugin and sources documents; then the walked YAML
// files, in walk order. Each file read is kept in `texts`, for the later steps that want its text.
ProjectDocuments classify_project_files(const ProjectDocument& project_document,
                                        const std::vector<WalkedFile>& yaml_files, FileTexts& texts,
                                        Diagnostics& diagnostics);

}  // namespace kiv
