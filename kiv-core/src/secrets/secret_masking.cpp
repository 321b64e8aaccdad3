/*
 * Replaces secret values in a text, or throughout a JSON tree, in keys as well as strings. The
 * tree is changed in place by recursion; strings and keys both go through `mask_secret_text`, and
 * an object is rebuilt only when one of its keys changes. Numbers, booleans and null are left as
 * they are.
 */
#include "kiv-core/src/secrets/secret_masking.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

bool holds_any(std::string_view text, std::span<const std::string> values) {
    return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
        // An empty value would be found in any text, so it is skipped here and in `replace_all`.
        return !value.empty() && text.find(value) != std::string_view::npos;
    });
}

void replace_all(std::string& text, std::string_view value) {
    if (value.empty()) return;
    std::size_t at = text.find(value);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(value, from)) {
        out.append(text, from, at - from).append(secret_mask);
        // The search resumes in the original text after the match, so the mask just written isn't
        // searched again for this value.
        from = at + value.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// The final name of every key, in map order; none when no key changes.
std::optional<std::vector<std::string>> masked_keys(const Json& map, std::span<const std::string> values) {
    std::vector<std::string> keys;
    std::vector<bool> changed;
    bool any = false;
    for (const auto& [key, value] : map.items()) {
        MaskedText masked = mask_secret_text(key, values);
        changed.push_back(masked.changed());
        any = any || masked.changed();
        keys.push_back(std::move(masked).str());
    }
    if (!any) return std::nullopt;

    // Unchanged keys claim their names first, so a masked key can't take one of them. Sorting by
    // masked and then written name keeps the numbering independent of map order: two keys that
    // mask to `M` become `M` and `M#2`, or `M#2` and `M#3` if an unchanged `M` exists.
    std::set<std::string> reserved;
    std::vector<std::tuple<std::string, std::string, std::size_t>> renamed;  // masked, written, position
    std::size_t position = 0;
    for (const auto& [key, value] : map.items()) {
        if (changed[position])
            renamed.emplace_back(keys[position], key, position);
        else
            reserved.insert(keys[position]);
        ++position;
    }
    std::sort(renamed.begin(), renamed.end());
    for (const auto& [masked, written, at] : renamed) {
        std::string name = masked;
        for (std::size_t n = 2; reserved.contains(name); ++n) name = fmt::format("{}#{}", masked, n);
        reserved.insert(name);
        keys[at] = std::move(name);
    }
    return keys;
}

}  // namespace

MaskedText mask_secret_text(std::string_view text, std::span<const std::string> values) {
    if (!holds_any(text, values)) return MaskedText(text);
    std::string out(text);
    // Values apply in the order given, each to the text left by those before, so a value that
    // contains another has to come first to be replaced whole.
    for (const std::string& value : values) replace_all(out, value);
    return MaskedText(std::move(out));
}

void mask_secret_tree(Json& value, std::span<const std::string> values) {
    if (values.empty()) return;
    if (value.is_string()) {
        MaskedText masked = mask_secret_text(value.get_ref<const std::string&>(), values);
        if (masked.changed()) value = std::move(masked).str();
        return;
    }
    if (value.is_array()) {
        for (Json& item : value) mask_secret_tree(item, values);
        return;
    }
    if (!value.is_object()) return;
    auto keys = masked_keys(value, values);
    if (!keys) {
        for (auto& [key, item] : value.items()) mask_secret_tree(item, values);
        return;
    }
    // Keys can't be renamed in place. Inserting in the old order keeps that order, and the new
    // names are distinct, so no entry replaces another.
    Json rebuilt = Json::object();
    std::size_t position = 0;
    for (auto& [key, item] : value.items()) {
        mask_secret_tree(item, values);
        rebuilt[(*keys)[position++]] = std::move(item);
    }
    value = std::move(rebuilt);
}

}  // namespace kiv
