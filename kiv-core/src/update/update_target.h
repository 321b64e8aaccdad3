#pragma once
// The release that `kiv system update [VERSION]` goes to, and how it stands to the running one.

#include <optional>
#include <string_view>
#include <vector>

#include "kiv-core/src/update/program_releases.h"
#include "kiv-core/src/update/update_build_settings.h"
#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

struct UpdateTarget {
    const ProgramRelease* release = nullptr;
    bool newer = false;  // above the running version
    bool same = false;   // the running version in every part
};

// With a requested version (leading `v`s removed): the first release whose version text is that
// text, else "there's no kiv release {}; see {web}/releases". Without one: the greatest release,
// the later of equal ones; a running version without a pre-release looks only at releases
// without one while there are any. No releases at all: "no release of {} found on GitHub
// Releases". `releases` is sorted (`program_releases`).
base::Result<UpdateTarget> choose_update_target(const std::vector<ProgramRelease>& releases,
                                                const semver::Version& running,
                                                std::optional<std::string_view> requested,
                                                const ReleaseRepository& repository);

}  // namespace kiv
