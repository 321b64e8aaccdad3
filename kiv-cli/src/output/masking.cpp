/*
 * Sends console text through the installed masker, or through the secret store's functions when
 * none is installed. Callers copy the shared pointer under the mutex and run the masker after
 * releasing it, so one thread can replace the masker while another is still using the old one.
 */
#include "kiv-cli/src/output/masking.h"

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {
namespace {

std::mutex masker_mutex;
std::shared_ptr<const TextMasker> installed_masker;

std::shared_ptr<const TextMasker> current_masker() {
    std::lock_guard guard(masker_mutex);
    return installed_masker;
}

// Descends through arrays and objects and rewrites string values only; object keys, numbers and
// nulls stay as they are.
void mask_strings(nlohmann::ordered_json& value, const TextMasker& masker) {
    if (value.is_string()) {
        value = masker(value.get_ref<const std::string&>());
        return;
    }
    if (value.is_structured()) {
        for (auto& child : value) mask_strings(child, masker);
    }
}

}  // namespace

void set_text_masker(TextMasker masker) {
    std::lock_guard guard(masker_mutex);
    // An empty function is stored as a null pointer, the state in which the callers fall back to
    // the store.
    installed_masker = masker ? std::make_shared<const TextMasker>(std::move(masker)) : nullptr;
}

std::string mask_console_text(std::string_view text) {
    if (auto masker = current_masker()) return (*masker)(text);
    return mask_text(text).str();
}

void mask_console_text_in_place(std::string& text) {
    if (auto masker = current_masker()) {
        text = (*masker)(text);
        return;
    }
    auto masked = mask_text(text);
    if (masked.changed()) text = std::move(masked).str();
}

MaskedText mask_console_view(std::string_view text) {
    if (auto masker = current_masker()) return MaskedText((*masker)(text));
    return mask_text(text);
}

void mask_console_value(nlohmann::ordered_json& value) {
    if (auto masker = current_masker()) {
        mask_strings(value, *masker);
        return;
    }
    mask_secrets_in_value(value);
}

}  // namespace kiv
