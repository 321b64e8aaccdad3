/*
 * Keeps one map of claimed paths for the run; the first label to claim a key holds it.
 */
#include "kiv-core/src/run/run_shared.h"

namespace kiv {

std::optional<std::string> claim_delivery_path(const RunShared& shared, std::string_view destination,
                                               std::string_view path, std::string_view label) {
    if (!shared.delivery_claims) return std::nullopt;
    std::string key;
    // The NUL keeps destination and path apart within the key.
    key.append(destination).push_back('\0');
    key.append(std::filesystem::path(path).lexically_normal().generic_string());
    std::lock_guard guard(shared.delivery_claims->lock);
    auto [claim, inserted] = shared.delivery_claims->claims.try_emplace(std::move(key), label);
    // A Binding may claim its own path again.
    if (inserted || claim->second == label) return std::nullopt;
    return claim->second;
}

}  // namespace kiv
