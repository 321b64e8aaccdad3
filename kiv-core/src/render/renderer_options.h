#pragma once
// What a template environment of a project or a Binding is built from.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/lookups/inline_form.h"
#include "kiv-core/src/packages/resolve.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/profile_provider.h"
#include "kiv-core/src/render/run_context.h"
#include "kiv-core/src/render/var_functions.h"

namespace kiv {

class LookupTables;
class RenderSession;
class SourceResolver;
struct MacroSetup;

struct RendererOptions {
    RunContext context;
    nlohmann::ordered_json variables = nlohmann::ordered_json::object();
    std::string connection_type;  // empty when not known (load time, parse pass)
    // The SQL that lookups are inlined as; none: the one the connection type's engine reads.
    std::optional<InlineForm> inline_form;
    // False where nothing runs the SQL (the planning pass): a lookup that a session would load
    // then stands as its name, without the inline list no query reads.
    bool inline_loadable_lookups = true;
    std::vector<MacroPackage> packages;
    std::string project_name;
    std::optional<std::string> connection;  // what `connection` stands for
    std::filesystem::path project_dir;
    std::vector<std::string> macro_files;  // relative to project_dir, in the loader's order
    // The macro files and packages above as read before; none: they are read for this environment.
    std::shared_ptr<const MacroSetup> macros;
    VarOverrides overrides;
    std::shared_ptr<const ProfileProvider> profiles;  // none: no profiles.yml is loaded here
    std::shared_ptr<const SourceResolver> sources;    // none: the project declares no sources
    std::shared_ptr<const RenderSession> session;     // none: no live connection here
    // The lookups' tables as the command shares them; none: read for this environment alone from
    // `lookups`.
    std::shared_ptr<const LookupTables> lookup_tables;
    std::map<std::string, Lookup> lookups;
    // `.sql` basename to its project-relative path, shared by every environment of a load; none: no
    // `.sql` file to ref.
    std::shared_ptr<const std::map<std::string, std::string>> sql_files;
    std::uint64_t lookup_inline_max_rows = 200;
    std::uint64_t run_query_max_rows = 10000;
    std::vector<DispatchOrder> dispatch_orders;
    bool lenient = false;
};

}  // namespace kiv
