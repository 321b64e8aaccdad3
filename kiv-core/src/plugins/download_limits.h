#pragma once
// How much kiv takes from outside, so that a registry or a release host can't make it fill the
// memory or the disk: past a limit, a download or an unpacking stops with an error and what it
// wrote is removed.

#include <cstdint>

namespace kiv {

// An index, a release listing, a checksum list or a signature, held in memory.
inline constexpr std::uint64_t max_document_bytes = std::uint64_t{64} << 20;
// A plugin, extension or release artifact, kept in a scratch file.
inline constexpr std::uint64_t max_artifact_bytes = std::uint64_t{1} << 30;
// One file unpacked from an artifact.
inline constexpr std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;

}  // namespace kiv
