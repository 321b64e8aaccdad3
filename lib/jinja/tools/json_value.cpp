#include "lib/jinja/tools/json_value.h"

#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace jinja {
namespace {

using json = nlohmann::ordered_json;
// The keys met so far: objects that repeat a key share its text, as Python's json module and the
// rows of a query do, instead of each holding a copy of it.
using Keys = std::unordered_map<std::string, Value>;

Value convert(const json& j, Keys& keys) {
    switch (j.type()) {
        case json::value_t::null:
            return Value::none();
        case json::value_t::boolean:
            return Value(j.get<bool>());
        case json::value_t::number_integer:
            return Value(j.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return Value(j.get<std::uint64_t>());
        case json::value_t::number_float:
            return Value(j.get<double>());
        case json::value_t::string:
            return Value(j.get<std::string>());
        case json::value_t::array: {
            List items;
            items.reserve(j.size());
            for (const auto& item : j) items.push_back(convert(item, keys));
            return Value(std::move(items));
        }
        case json::value_t::object: {
            Map m;
            for (const auto& [k, v] : j.items()) {
                auto [key, fresh] = keys.try_emplace(k);
                if (fresh) key->second = Value(k);
                m.set(key->second, convert(v, keys));
            }
            return Value(std::move(m));
        }
        default:
            return Value();
    }
}

}  // namespace

Value value_from_json(const nlohmann::ordered_json& j) {
    Keys keys;
    return convert(j, keys);
}

}  // namespace jinja
