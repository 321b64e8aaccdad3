#include "kiv-core/src/manifest/json_document.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

void make_canonical(Json& value) {
    if (value.is_array()) {
        for (Json& element : value) make_canonical(element);
        return;
    }
    if (!value.is_object()) return;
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
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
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
