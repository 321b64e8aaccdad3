#include "kiv-core/src/manifest/json_document.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t indent_step = 2;

std::string dump_pretty(const Json& value) {
    return value.dump(indent_step, ' ', false, Json::error_handler_t::replace);
}

void make_canonical(Json& value) {
    if (value.is_array()) {
        for (Json& element : value) make_canonical(element);
        return;
    }
    if (!value.is_object()) return;
    auto& members = value.get_ref<Json::object_t&>();
    const auto key_before = [](const auto& a, const auto& b) { return a.first < b.first; };
    // An object built in order needn't be built again, which copies every key.
    if (std::is_sorted(members.begin(), members.end(), key_before)) {
        for (auto& member : members) make_canonical(member.second);
        return;
    }
    std::vector<std::pair<std::string, Json>> entries;
    entries.reserve(value.size());
    for (auto& [key, member] : value.items()) entries.emplace_back(key, std::move(member));
    // std::string compares as unsigned bytes, which is the byte order the documents promise.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::object();
    reserve_members(sorted, entries.size());
    for (auto& [key, member] : entries) {
        make_canonical(member);
        append_unique_member(sorted, std::move(key), std::move(member));
    }
    value = std::move(sorted);
}

}  // namespace

void append_unique_member(Json& object, std::string key, Json value) {
    // The ordered map looks every key up linearly; a member known to be new skips that search,
    // which would make an object of many members quadratic to build.
    using Members = Json::object_t::Container;
    static_cast<Members&>(object.get_ref<Json::object_t&>()).emplace_back(std::move(key), std::move(value));
}

void reserve_members(Json& object, std::size_t count) {
    using Members = Json::object_t::Container;
    static_cast<Members&>(object.get_ref<Json::object_t&>()).reserve(count);
}

std::string pretty_json_text(Json value) {
    mask_secrets_in_value(value);
    return dump_pretty(value) + "\n";
}

void PrettyObjectText::begin_member(const std::string& key) {
    text_ += text_.empty() ? "{\n" : ",\n";
    text_.append((depth_ + 1) * indent_step, ' ');
    text_ += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    text_ += ": ";
}

void PrettyObjectText::member(const std::string& key, Json value) {
    // Masked as a member, since a key can hold a secret as well as a value.
    Json holder = Json::object();
    append_unique_member(holder, key, std::move(value));
    mask_secrets_in_value(holder);
    auto& [masked_key, masked_value] = *holder.get_ref<Json::object_t&>().begin();
    begin_member(masked_key);
    // The value's own lines stand one level deeper; a line feed inside a string is escaped, so
    // each one in the text starts a line.
    const std::string value_text = dump_pretty(masked_value);
    const std::size_t indent = (depth_ + 1) * indent_step;
    std::string_view rest = value_text;
    for (std::size_t feed = rest.find('\n'); feed != std::string_view::npos; feed = rest.find('\n')) {
        text_ += rest.substr(0, feed + 1);
        text_.append(indent, ' ');
        rest.remove_prefix(feed + 1);
    }
    text_ += rest;
}

void PrettyObjectText::member_text(const std::string& key, std::string_view value_text) {
    Json holder = Json::object();
    append_unique_member(holder, key, nullptr);
    mask_secrets_in_value(holder);
    begin_member(holder.get_ref<Json::object_t&>().begin()->first);
    text_ += value_text;
}

std::string PrettyObjectText::finish() && {
    if (text_.empty()) return "{}";
    text_ += '\n';
    text_.append(depth_ * indent_step, ' ');
    text_ += '}';
    return std::move(text_);
}

Json canonical_json(Json value) {
    make_canonical(value);
    return value;
}

std::string canonical_json_text(const Json& value) {
    return canonical_json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void put_if(nlohmann::ordered_json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

}  // namespace kiv
