#include "kiv-core/src/load/load_macros.h"

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/render/macro_files.h"

namespace kiv {

// The load's environments take no package macros, so neither does their set-up; it reads the
// macro files through the load's texts, which the template reference check has read them into.
std::shared_ptr<const MacroSetup> load_macros(LoadContext& context) {
    if (!context.macros)
        context.macros = read_macro_setup(context.project.project_folder, context.project.macro_files, {},
                                          context.texts.files());
    return context.macros;
}

}  // namespace kiv
