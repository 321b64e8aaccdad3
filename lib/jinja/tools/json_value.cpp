#include "lib/jinja/tools/json_value.h"

#include <nlohmann/json.hpp>

namespace jinja {

Value value_from_json(const nlohmann::ordered_json& j) {
    using json = nlohmann::ordered_json;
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
            for (const auto& item : j) items.push_back(value_from_json(item));
            return Value(std::move(items));
        }
        case json::value_t::object: {
            Map m;
            for (const auto& [k, v] : j.items()) m.set(Value(k), value_from_json(v));
            return Value(std::move(m));
        }
        default:
            return Value();
    }
}

}  // namespace jinja
