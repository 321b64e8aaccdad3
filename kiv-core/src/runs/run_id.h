#pragma once
// Run identifiers: the run's start second in UTC, a hyphen and four characters, so that their
// byte order is their time order to the second ("20260901T060000Z-k3fa"); within a second, the
// run folders of one Binding take identifiers in the order their runs start (create_run_folder).
// A run made before run folders existed is named "-legacy" in place of the four characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/dates/utc_time.h"

namespace kiv {

// The instant a run starts, from the system clock.
using RunInstant = dates::UtcInstant;

inline constexpr std::string_view run_id_alphabet = "abcdefghijklmnopqrstuvwxyz234567";
inline constexpr std::size_t run_id_size = 21;
inline constexpr std::size_t legacy_run_id_size = 23;

// Four alphabet characters from the low 20 bits of v, the lowest five bits first.
std::string run_id_suffix(std::uint32_t v);

// The start time, "-" and a random suffix. Within one process no identifier is made twice.
std::string new_run_id(RunInstant start);

// The identifier of the same second that follows `id` (a run identifier, not a legacy name) in
// byte order; none after the last one, "-zzzz".
std::optional<std::string> next_run_id(std::string_view id);

// Whether a folder name is a run identifier or a legacy run's name.
bool is_run_id(std::string_view name);

}  // namespace kiv
