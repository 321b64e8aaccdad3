/*
 * Builds the failure and statement texts that messages quote, passing them through masking except
 * in `plugin_error_string`.
 */
#include "kiv-core/src/binding/error_texts.h"

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/plugin_error.h"
#include "kiv-protocol/src/options/text_helpers.h"

namespace kiv {

std::string plugin_error_string(const PluginError& error) { return fmt_plugin_error(error); }

std::string plugin_error_text(const PluginError& error, bool request_holds_secret) {
    return mask_source_error(fmt_plugin_error(error), request_holds_secret).str();
}

std::string statement_excerpt(std::string_view statement, bool holds_secret) {
    if (holds_secret) return "*****";
    // Masked before the cut, because a secret cut in half might no longer be recognised.
    return truncate_line(mask_text(statement).view(), 60);
}

}  // namespace kiv
