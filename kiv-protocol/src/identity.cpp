/*
 * Gives plugin kinds and identities their text form, such as `format/csv`.
 */
#include "kiv-protocol/src/identity.h"

namespace kiv {

std::string_view plugin_kind_text(PluginKind kind) {
    switch (kind) {
        case PluginKind::source: return "source";
        case PluginKind::format: return "format";
        case PluginKind::destination: return "destination";
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return "source";
}

std::string plugin_id_text(const PluginId& id) {
    std::string text(plugin_kind_text(id.kind));
    text += '/';
    text += id.name;
    return text;
}

}  // namespace kiv
