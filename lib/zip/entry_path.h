#pragma once
// The path of an entry, as a caller may take it without leaving the folder it unpacks into.

#include <optional>
#include <string>
#include <string_view>

namespace zip {

// The entry's name as a relative path in its simplified form: "/" and "\" both separate, empty and
// `.` components are dropped, `..` removes the component before it, and a leading root or drive
// (`C:`) is ignored. None for a name that holds a NUL byte, that climbs above the archive's root
// with `..`, that has a drive after its start (`a/C:b`), or that leaves no component at all.
std::optional<std::string> safe_entry_path(std::string_view name);

// A name that ends with a separator stands for a folder, which holds no bytes of its own.
bool names_folder(std::string_view name);

// The last component of a simplified path: "b" for "a/b".
std::string_view last_component(std::string_view safe_path);

}  // namespace zip
