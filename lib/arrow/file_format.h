#pragma once
// Constants of the IPC file layout. Internal to the file reader and writer.

#include <cstddef>
#include <cstring>

namespace arrow::ipc {

inline constexpr char file_magic[] = "ARROW1";
inline constexpr size_t file_magic_size = 6;
// The leading magic is padded to 8 bytes.
inline constexpr size_t file_header_size = 8;

}  // namespace arrow::ipc
