#pragma once
// Adding one profile to profiles.yml by editing its text: every existing line and comment stays
// where it is, the new entry goes in as a block at the end of its section, or in a new section
// at the end of the file.

#include <filesystem>
#include <string_view>

#include "kiv-core/src/init/field_answers.h"
#include "kiv-core/src/project/profiles.h"
#include "lib/base/result.h"

namespace kiv {

using ProfileKind = ProfileRole;

// The entry is `name: {target: <target, when not dev>, targets: {<target>: {type: <plugin>,
// <answers>...}}}`, every value written so that it reads back as the same text or number.
// Refused: a name the section already holds ("{} profile `{}` already exists in {}"), a file that
// can't be read or isn't UTF-8, and a section whose key the file has but on no line of its own
// (`connections: {}`, a comment after the colon), where a second key would make the file invalid.
// The file is replaced whole (line breaks become "\n"), so a failure leaves it as it was.
base::Result<void> save_profile(const std::filesystem::path& path, ProfileKind kind, std::string_view name,
                                std::string_view target, std::string_view plugin,
                                const FieldAnswers& answers);

}  // namespace kiv
