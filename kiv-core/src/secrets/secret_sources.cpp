#include "kiv-core/src/secrets/secret_sources.h"

#include <array>

#include <nlohmann/json.hpp>

#include "lib/text/ascii.h"

namespace kiv {
namespace {

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void collect_leaves(const nlohmann::ordered_json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_structured()) {
        for (const auto& item : value) collect_leaves(item, out);
    }
}

// Where the user information of the address whose "://" stands at `marker` begins and ends;
// none when the text before the marker is no scheme or the address has no user information.
struct UserInfo {
    std::size_t begin = 0;
    std::size_t end = 0;  // the position of "@"
};

std::optional<UserInfo> user_info_at(std::string_view text, std::size_t marker) {
    std::size_t scheme = marker;
    while (scheme > 0) {
        char c = text[scheme - 1];
        if (!text::is_ascii_letter(c) && !text::is_ascii_digit(c) && c != '+' && c != '-' && c != '.') break;
        --scheme;
    }
    while (scheme < marker && !text::is_ascii_letter(text[scheme])) ++scheme;
    if (scheme == marker) return std::nullopt;
    const std::size_t begin = marker + 3;
    std::size_t authority_end = text.find_first_of("/?#", begin);
    if (authority_end == std::string_view::npos) authority_end = text.size();
    for (std::size_t i = begin; i < authority_end; ++i) {
        if (is_ascii_space(text[i])) {
            authority_end = i;
            break;
        }
    }
    std::size_t at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
    if (at == std::string_view::npos || at < begin || at >= authority_end) return std::nullopt;
    return UserInfo{begin, at};
}

template <typename OnUserInfo>
void each_user_info(std::string_view text, OnUserInfo on_user_info) {
    for (std::size_t marker = text.find("://"); marker != std::string_view::npos;
         marker = text.find("://", marker + 3)) {
        if (auto info = user_info_at(text, marker)) on_user_info(*info);
    }
}

}  // namespace

bool is_secret_key_name(std::string_view name) {
    const std::string lower = text::ascii_lower(name);
    static constexpr std::array<std::string_view, 5> words = {"password", "passphrase", "secret", "token",
                                                              "credential"};
    for (std::string_view word : words) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return lower == "key" || lower == "apikey" || lower.ends_with("_key");
}

std::vector<std::string> find_env_var_references(std::string_view text) {
    static constexpr std::string_view call = "env_var(";
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = text.find(call, at)) != std::string_view::npos) {
        std::size_t i = at + call.size();
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
            const char quote = text[i];
            const std::size_t close = text.find(quote, i + 1);
            if (close != std::string_view::npos && close > i + 1) {
                names.emplace_back(text.substr(i + 1, close - i - 1));
                at = close + 1;
                continue;
            }
        }
        at += call.size();
    }
    return names;
}

std::vector<std::string> collect_string_leaves(const nlohmann::ordered_json& value) {
    std::vector<std::string> out;
    collect_leaves(value, out);
    return out;
}

bool is_template_text(std::string_view text) {
    return text.find("{{") != std::string_view::npos || text.find("{%") != std::string_view::npos;
}

std::vector<std::string> url_user_info_passwords(std::string_view text) {
    std::vector<std::string> passwords;
    each_user_info(text, [&](const UserInfo& info) {
        std::string_view user_info = text.substr(info.begin, info.end - info.begin);
        std::size_t colon = user_info.find(':');
        if (colon != std::string_view::npos && colon + 1 < user_info.size())
            passwords.emplace_back(user_info.substr(colon + 1));
    });
    return passwords;
}

}  // namespace kiv
