/*
 * Writes a lock holder as JSON text, reads it back and describes it in words. parse_holder accepts
 * an object with named members or an array of four, and both end in holder_from, which checks the
 * types; whatever doesn't fit gives no holder instead of an exception.
 */
#include "kiv-core/src/runs/holder.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// The parser alone would quietly keep one value of a repeated key, so a callback collects the keys
// and notes a repeat.
std::optional<Json> parse_without_repeated_keys(std::string_view text) {
    bool repeated = false;
    std::set<std::string> top_keys;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 is the outermost object; keys nested deeper aren't compared.
        if (event == Json::parse_event_t::key && depth == 1 &&
            !top_keys.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    Json json = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (json.is_discarded() || repeated) return std::nullopt;
    return json;
}

// Takes whole numbers from 0 to 4294967295: 4294967296, -1 and 1.0 are all refused, and `pid` is
// then left as it was.
bool read_pid(const Json& value, std::uint32_t& pid) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > 0xFFFF'FFFFu) return false;
        pid = static_cast<std::uint32_t>(number);
        return true;
    }
    auto number = value.get<std::int64_t>();
    if (number < 0 || number > 0xFFFF'FFFF) return false;
    pid = static_cast<std::uint32_t>(number);
    return true;
}

// A null pointer stands for a missing member.
std::optional<Holder> holder_from(const Json* run_id, const Json* host, const Json* pid,
                                  const Json* started_at) {
    if (!run_id || !host || !pid || !started_at) return std::nullopt;
    if (!run_id->is_string() || !host->is_string() || !started_at->is_string()) return std::nullopt;
    Holder holder;
    if (!read_pid(*pid, holder.pid)) return std::nullopt;
    holder.run_id = run_id->get<std::string>();
    holder.host = host->get<std::string>();
    holder.started_at = started_at->get<std::string>();
    return holder;
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string holder_text(const Holder& holder) {
    Json json = Json::object();
    json["run_id"] = holder.run_id;
    json["host"] = holder.host;
    json["pid"] = holder.pid;
    json["started_at"] = holder.started_at;
    // Bytes that aren't UTF-8 are replaced, where the default handler would throw.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Holder> parse_holder(std::string_view text) {
    auto json = parse_without_repeated_keys(text);
    if (!json) return std::nullopt;
    if (json->is_object())
        return holder_from(member(*json, "run_id"), member(*json, "host"), member(*json, "pid"),
                           member(*json, "started_at"));
    // The order is fixed: run id, host, pid, start time.
    if (json->is_array() && json->size() == 4)
        return holder_from(&(*json)[0], &(*json)[1], &(*json)[2], &(*json)[3]);
    return std::nullopt;
}

std::string describe_lock_holder(const Holder& holder) {
    return fmt::format("run {}, started {} on {} (process {})", holder.run_id, holder.started_at, holder.host,
                       holder.pid);
}

}  // namespace kiv
