#pragma once
// The secret values that nothing the program prints or writes may show, and the masking every
// outgoing text passes. One store serves the process (`secret_store()`); tests make their own.
//
// A store holds one immutable snapshot of its value lists behind a read-write lock. Masking
// copies the snapshot's pointer under the read lock and scans outside it, so any number of
// threads mask at once; registering builds a new snapshot and swaps the pointer.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/secrets/masked_text.h"

namespace kiv {

// The values of one snapshot, each list longest first (by bytes), every value once.
struct SecretLists {
    std::vector<std::string> values;            // every entry longer than 3 characters
    std::vector<std::string> markdown_values;   // values and their Markdown-escaped forms
    std::vector<std::string> collapsed_values;  // values and their forms on one line
};

// The three lists of the values in the given order: each list ordered longest first (stable),
// entries of 3 characters or fewer left out, every later copy of an entry dropped.
SecretLists build_secret_lists(std::vector<std::string> values);

// The notice that replaces a source plugin's error text when the request carried a secret.
inline constexpr std::string_view source_error_notice =
    "source error details omitted because the request contains a masked secret";

class SecretStore {
  public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Reads the process environment at its first use.
    SecretStore() = default;
    // Reads the given entries in place of the process environment (for tests).
    explicit SecretStore(Environment environment) : fixed_environment_(std::move(environment)) {}

    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // The masking switch; on until set off.
    void set_mask_secrets(bool on) { on_.store(on, std::memory_order_relaxed); }
    bool mask_secrets() const { return on_.load(std::memory_order_relaxed); }

    MaskedText mask_text(std::string_view text) const;
    // For texts read as Markdown: a value is also found in its escaped form.
    MaskedText mask_markdown_text(std::string_view text) const;
    // For one-line texts: a value is also found with its white space collapsed.
    MaskedText mask_text_with_pieces(std::string_view text) const;
    bool contains_secret(std::string_view text) const;
    // A source plugin's error text: the fixed notice when the request held a secret.
    MaskedText mask_source_error(std::string_view text, bool request_holds_secret) const;
    // Every string of the value, keys included, masked in place.
    void mask_secrets_in_value(nlohmann::ordered_json& value) const;

    // Registers what a profile's settings hold under secret-like keys (and, at the top level,
    // under the extra key names): the values of the environment variables their `env_var`
    // calls name and their literal texts; and, under any key, the password of an address's
    // user information.
    void register_profile_secrets(const nlohmann::ordered_json& settings,
                                  std::span<const std::string> extra_keys);
    // Registers the values of the environment variables that the value's strings reference.
    void register_secret_values(const nlohmann::ordered_json& value);
    // Registers the texts themselves.
    void register_literal_values(std::vector<std::string> values);

    // The current snapshot (created at the first call).
    std::shared_ptr<const SecretLists> snapshot() const;

  private:
    void initialise() const;
    std::optional<std::string> variable(const std::string& name) const;
    std::vector<std::string> referenced_values(const nlohmann::ordered_json& value) const;
    void merge(std::vector<std::string> found);
    // The snapshot to mask with; none when the switch is off.
    std::shared_ptr<const SecretLists> masking_snapshot() const;

    std::optional<Environment> fixed_environment_;
    std::atomic<bool> on_{true};
    mutable std::once_flag initialised_;
    mutable std::shared_mutex lock_;
    mutable std::shared_ptr<const SecretLists> current_;
};

// The process's store.
SecretStore& secret_store();

// The operations of the process's store.
void set_mask_secrets(bool on);
MaskedText mask_text(std::string_view text);
MaskedText mask_markdown_text(std::string_view text);
MaskedText mask_text_with_pieces(std::string_view text);
bool contains_secret(std::string_view text);
MaskedText mask_source_error(std::string_view text, bool request_holds_secret);
void mask_secrets_in_value(nlohmann::ordered_json& value);
void register_profile_secrets(const nlohmann::ordered_json& settings,
                              std::span<const std::string> extra_keys);
void register_secret_values(const nlohmann::ordered_json& value);

}  // namespace kiv
