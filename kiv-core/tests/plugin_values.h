#pragma once
// Plugin declarations and versions as the plugin tests write them.

#include <string>
#include <string_view>
#include <utility>

#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/semver/version.h"

namespace kiv::testing {

// The platform the test packages are built for.
inline const std::string platform = "linux-x86_64";

inline const PluginId pg_source{PluginKind::source, "pg"};

inline semver::Version v(std::string_view text) { return *semver::parse_version(text); }

inline PluginDependency declared(std::string name, std::string requirement = "*", PluginSource source = {}) {
    return PluginDependency{std::move(source), std::move(name), std::move(requirement), {}};
}

}  // namespace kiv::testing
