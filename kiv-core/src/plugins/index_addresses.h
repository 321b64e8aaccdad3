#pragma once
// The addresses that an index may name for its downloads (artifacts, checksum files): the
// checksums it gives are only as good as the way the files come.

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// Why the index read from `index_location` may not name `address`, or none when it may: every
// address must pass `is_accepted_registry_address` (https, a local path, plain http on this
// machine alone), and an index from the web names web addresses only, never a file of this
// machine.
std::optional<std::string> refused_index_address(std::string_view index_location, std::string_view address);

}  // namespace kiv
