#pragma once
// Finding a git package's entry in kiv.lock by its address.

#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/packages/lock_file.h"

namespace kiv {

struct LockedPackageRef {
    std::string name;  // the installed package's name, the key of the entry
    LockedPackage package;
};

// The first `packages` entry, in name order, whose address is the URL byte for byte. An entry
// whose name fails the package-name rule is passed over: no folder is built from it.
std::optional<LockedPackageRef> find_locked_package(const Lock& lock, std::string_view url);

}  // namespace kiv
