#pragma once
// What every Binding of a run shares: the folder its folders are made under and which Binding
// claimed which delivery path first.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct DeliveryClaims {
    std::mutex lock;
    // Destination name, NUL, delivery path (normalised), to the label of the Binding that
    // claimed it first.
    std::map<std::string, std::string> claims;
};

struct RunShared {
    std::filesystem::path target_folder;
    std::shared_ptr<DeliveryClaims> delivery_claims;  // none outside a run (dry runs, checks)
    // absolute_path of the target folder, made once for the run; empty where nobody worked it out.
    std::filesystem::path real_target_folder;
};

// The label of another Binding that claimed the same destination and path earlier in this
// run; none for the first claimant. Paths are compared normalised (`out/./a.csv` is `out/a.csv`),
// so a spelling of its own doesn't slip past the claim; a `local` destination passes its
// absolute target path, so that two profiles onto one folder meet too.
std::optional<std::string> claim_delivery_path(const RunShared& shared, std::string_view destination,
                                               std::string_view path, std::string_view label);

}  // namespace kiv
