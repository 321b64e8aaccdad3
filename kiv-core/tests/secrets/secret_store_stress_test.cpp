#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {
namespace {

// Eight threads mask while two others register values one by one: every masking sees a whole
// snapshot, no thread ever sees fewer secrets than it saw before, and in the end all are masked.
TEST(SecretStoreStress, MaskingWhileOthersRegister) {
    constexpr int secret_count = 64;
    SecretStore::Environment environment;
    std::string text;
    for (int i = 0; i < secret_count; ++i) {
        environment.emplace_back(fmt::format("VALUE_{}", i), fmt::format("secret-{:03}-value", i));
        text += fmt::format("[secret-{:03}-value]", i);
    }
    SecretStore store(environment);
    auto masked_count = [](std::string_view masked) {
        std::size_t count = 0;
        for (std::size_t at = masked.find("[*****]"); at != std::string_view::npos;
             at = masked.find("[*****]", at + 1))
            ++count;
        return count;
    };

    std::atomic<bool> registering{true};
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> maskers;
        for (int t = 0; t < 8; ++t) {
            maskers.emplace_back([&] {
                std::size_t seen = 0;
                do {
                    MaskedText result = store.mask_text(text);
                    const std::size_t count = masked_count(result.view());
                    // Every value is either masked whole or shown whole.
                    if (count < seen || result.view().size() != text.size() - count * (16 - 5)) ++failures;
                    seen = count;
                    (void)store.contains_secret(text);
                } while (registering.load());
            });
        }
        std::vector<std::jthread> registrars;
        for (int r = 0; r < 2; ++r) {
            registrars.emplace_back([&, r] {
                for (int i = r; i < secret_count; i += 2)
                    store.register_secret_values(
                        nlohmann::ordered_json(fmt::format("{{{{ env_var('VALUE_{}') }}}}", i)));
            });
        }
        registrars.clear();  // joined
        registering = false;
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(masked_count(store.mask_text(text).view()), static_cast<std::size_t>(secret_count));
}

}  // namespace
}  // namespace kiv
