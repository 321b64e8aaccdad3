#pragma once
// The texts that run steps quote for plugin failures and statements.

#include <string>
#include <string_view>

namespace kiv {

struct PluginError;

// The plugin host's text of the failure, unmasked.
std::string plugin_error_string(const PluginError& error);
// The host's text through the source-error masking: while masking is on, a failed request that
// held a secret gives only the notice that details were left out.
std::string plugin_error_text(const PluginError& error, bool request_holds_secret);
// A statement as messages quote it: "*****" when it holds a secret, else masked, on one line
// and cut at 60 characters with "…".
std::string statement_excerpt(std::string_view statement, bool holds_secret);

}  // namespace kiv
