#pragma once
// How much kiv takes from outside, so that a registry or a release host can't make it fill the
// memory or the disk, or hold it for ever: past a limit, a download or an unpacking stops with an
// error and what it wrote is removed.

#include <cstdint>

namespace kiv {

// An index, a release listing, a checksum list or a signature, held in memory.
inline constexpr std::uint64_t max_document_bytes = std::uint64_t{64} << 20;
// A plugin, extension or release artifact, kept in a scratch file.
inline constexpr std::uint64_t max_artifact_bytes = std::uint64_t{1} << 30;
// One file unpacked from an artifact.
inline constexpr std::uint64_t max_unpacked_bytes = std::uint64_t{1} << 30;
// The slowest a download may come, on average over each stretch of the HTTP time-out: far below
// any network that works, far above a host that sends a byte now and then to hold kiv.
inline constexpr std::uint64_t slowest_download_bytes_per_second = 1024;

}  // namespace kiv
