#pragma once
// Little-endian integers in the bytes of binary formats (compound files, BIFF records, zip
// archives). The caller has checked that the bytes are there.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

inline std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) | static_cast<std::uint32_t>(u16_at(bytes, at + 2))
                                                               << 16;
}

inline std::uint64_t u64_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32_at(bytes, at)) | static_cast<std::uint64_t>(u32_at(bytes, at + 4))
                                                               << 32;
}

}  // namespace base
