#include "kiv-core/src/secrets/secret_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_masking.h"
#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-protocol/src/options/markdown.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

extern char** environ;

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view secret_prefix = "KIV_SECRET_";

// Characters, not bytes: a byte that is not valid UTF-8 counts as one.
bool longer_than_three_characters(std::string_view value) {
    if (value.size() <= 3) return false;
    if (value.size() > 12) return true;  // at most 4 bytes a character
    return text::decode_utf8(value).size() > 3;
}

// Longest first, equal lengths in arrival order, every later copy of a value dropped (so that a
// store that is given the same values again does not grow).
std::vector<std::string> ordered_values(std::vector<std::string> values) {
    std::stable_sort(values.begin(), values.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<std::string> out;
    out.reserve(values.size());  // no reallocation, so the views below stay valid
    std::unordered_set<std::string_view> seen;
    for (std::string& value : values) {
        if (seen.contains(value)) continue;
        out.push_back(std::move(value));
        seen.insert(out.back());
    }
    return out;
}

std::string collapse_white_space(std::string_view value) {
    const std::u32string characters = text::decode_utf8(value);
    std::u32string out;
    bool pending_blank = false;
    for (char32_t c : characters) {
        if (text::is_white_space(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += U' ';
        pending_blank = false;
        out += c;
    }
    return text::encode_utf8(out);
}

template <typename Derive>
std::vector<std::string> derived_values(const std::vector<std::string>& values, Derive derive) {
    std::vector<std::string> out;
    out.reserve(values.size() * 2);
    for (const std::string& value : values) {
        out.push_back(value);
        std::string other = derive(value);
        if (longer_than_three_characters(other)) out.push_back(std::move(other));
    }
    return ordered_values(std::move(out));
}

}  // namespace

SecretLists build_secret_lists(std::vector<std::string> values) {
    std::erase_if(values, [](const std::string& value) { return !longer_than_three_characters(value); });
    SecretLists lists;
    lists.values = ordered_values(std::move(values));
    lists.markdown_values =
        derived_values(lists.values, [](const std::string& v) { return escape_markdown(v); });
    lists.collapsed_values = derived_values(lists.values, collapse_white_space);
    return lists;
}

void SecretStore::initialise() const {
    std::call_once(initialised_, [this] {
        std::vector<std::string> values;
        auto take = [&](std::string_view name, std::string_view value) {
            if (name.starts_with(secret_prefix) && longer_than_three_characters(value))
                values.emplace_back(value);
        };
        if (fixed_environment_) {
            for (const auto& [name, value] : *fixed_environment_) take(name, value);
        } else {
            for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
                std::string_view text(*entry);
                std::size_t equals = text.find('=');
                if (equals == std::string_view::npos) continue;
                take(text.substr(0, equals), text.substr(equals + 1));
            }
        }
        auto lists = std::make_shared<const SecretLists>(build_secret_lists(std::move(values)));
        std::unique_lock guard(lock_);
        current_ = std::move(lists);
    });
}

std::shared_ptr<const SecretLists> SecretStore::snapshot() const {
    initialise();
    std::shared_lock guard(lock_);
    return current_;
}

std::shared_ptr<const SecretLists> SecretStore::masking_snapshot() const {
    if (!mask_secrets()) return nullptr;
    return snapshot();
}

std::optional<std::string> SecretStore::variable(const std::string& name) const {
    std::optional<std::string> value;
    if (fixed_environment_) {
        for (const auto& [entry_name, entry_value] : *fixed_environment_) {
            if (entry_name == name) {
                value = entry_value;
                break;
            }
        }
    } else if (const char* text = std::getenv(name.c_str())) {
        value = text;
    }
    if (value && !text::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

std::vector<std::string> SecretStore::referenced_values(const Json& value) const {
    std::vector<std::string> found;
    for (const std::string& text : collect_string_leaves(value)) {
        for (const std::string& name : find_env_var_references(text)) {
            if (auto variable_value = variable(name)) found.push_back(std::move(*variable_value));
        }
    }
    return found;
}

void SecretStore::merge(std::vector<std::string> found) {
    if (found.empty()) return;
    initialise();
    std::unique_lock guard(lock_);
    std::vector<std::string> values = current_->values;
    values.insert(values.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    current_ = std::make_shared<const SecretLists>(build_secret_lists(std::move(values)));
}

MaskedText SecretStore::mask_text(std::string_view text) const {
    auto lists = masking_snapshot();
    if (!lists) return MaskedText(text);
    return mask_secret_text(text, lists->values);
}

MaskedText SecretStore::mask_markdown_text(std::string_view text) const {
    auto lists = masking_snapshot();
    if (!lists) return MaskedText(text);
    return mask_secret_text(text, lists->markdown_values);
}

MaskedText SecretStore::mask_text_with_pieces(std::string_view text) const {
    auto lists = masking_snapshot();
    if (!lists) return MaskedText(text);
    return mask_secret_text(text, lists->collapsed_values);
}

bool SecretStore::contains_secret(std::string_view text) const {
    auto lists = masking_snapshot();
    if (!lists) return false;
    return std::any_of(lists->values.begin(), lists->values.end(),
                       [&](const std::string& value) { return text.find(value) != std::string_view::npos; });
}

MaskedText SecretStore::mask_source_error(std::string_view text, bool request_holds_secret) const {
    auto lists = masking_snapshot();
    if (!lists) return MaskedText(text);
    if (request_holds_secret) return MaskedText(std::string(source_error_notice));
    return mask_secret_text(text, lists->values);
}

void SecretStore::mask_secrets_in_value(Json& value) const {
    auto lists = masking_snapshot();
    if (!lists) return;
    mask_secret_tree(value, lists->values);
}

void SecretStore::register_secret_values(const Json& value) { merge(referenced_values(value)); }

void SecretStore::register_literal_values(std::vector<std::string> values) { merge(std::move(values)); }

void SecretStore::register_profile_secrets(const Json& settings, std::span<const std::string> extra_keys) {
    std::vector<std::string> found;
    auto take_secret_setting = [&](const Json& value) {
        for (std::string& text : referenced_values(value)) found.push_back(std::move(text));
        for (std::string& text : collect_string_leaves(value)) {
            if (!is_template_text(text)) found.push_back(std::move(text));
        }
    };
    auto walk = [&](auto& self, const Json& map, bool top) -> void {
        if (!map.is_object()) return;
        for (const auto& [key, value] : map.items()) {
            const bool extra =
                top && std::find(extra_keys.begin(), extra_keys.end(), key) != extra_keys.end();
            if (is_secret_key_name(key) || extra)
                take_secret_setting(value);
            else if (value.is_object())
                self(self, value, false);
        }
    };
    walk(walk, settings, true);
    for (const std::string& text : collect_string_leaves(settings)) {
        for (std::string& password : url_user_info_passwords(text)) {
            if (!is_template_text(password)) found.push_back(std::move(password));
        }
    }
    merge(std::move(found));
}

SecretStore& secret_store() {
    static SecretStore store;
    return store;
}

void set_mask_secrets(bool on) { secret_store().set_mask_secrets(on); }
MaskedText mask_text(std::string_view text) { return secret_store().mask_text(text); }
MaskedText mask_markdown_text(std::string_view text) { return secret_store().mask_markdown_text(text); }
MaskedText mask_text_with_pieces(std::string_view text) { return secret_store().mask_text_with_pieces(text); }
bool contains_secret(std::string_view text) { return secret_store().contains_secret(text); }
MaskedText mask_source_error(std::string_view text, bool request_holds_secret) {
    return secret_store().mask_source_error(text, request_holds_secret);
}
void mask_secrets_in_value(Json& value) { secret_store().mask_secrets_in_value(value); }
void register_profile_secrets(const Json& settings, std::span<const std::string> extra_keys) {
    secret_store().register_profile_secrets(settings, extra_keys);
}
void register_secret_values(const Json& value) { secret_store().register_secret_values(value); }

}  // namespace kiv
