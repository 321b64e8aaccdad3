/*
 * Writes a byte count in the largest binary unit that divides it exactly, so nothing is rounded: 3
 * MiB gives "3 MiB", while 1536 stays "1536 bytes".
 */
#pragma once
// Sizes in messages: "1 GiB", "16 MiB", "512 KiB", "1000 bytes".

#include <cstdint>
#include <string>

namespace base {

inline std::string size_text(std::uint64_t bytes) {
    // The lower bound keeps 0, which every unit divides, from being written as "0 GiB"; it ends as
    // "0 bytes".
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace base
