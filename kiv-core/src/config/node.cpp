#include "kiv-core/src/config/node.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <nlohmann/json.hpp>

#include "lib/yaml/reader.h"
#include "lib/yaml/text.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view yaml_error_pattern =
    R"(^(?:error: )?(?:line \d+ column \d+: )?(.*?)(?: at line \d+, column \d+)?$)";

// Compiled on first use, once per process however many threads fail together, then shared
// read-only.
const pcre2_code* yaml_error_regex() {
    static const pcre2_code* const compiled = [] {
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(yaml_error_pattern.data()),
                                         yaml_error_pattern.size(), 0, &error_code, &error_offset, nullptr);
        if (code == nullptr) {
            std::fputs("internal error: the YAML error expression does not compile\n", stderr);
            std::abort();
        }
        return code;
    }();
    return compiled;
}

std::string_view first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

Json float_to_json(double value, NonFiniteFloats non_finite) {
    if (!std::isfinite(value) && non_finite == NonFiniteFloats::as_null) return nullptr;
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return value;
}

// A small map is searched member by member; a large one through an index of its keys.
constexpr std::size_t member_scan_limit = 16;

Json node_map_entry_to_json(const RawEntry& entry, NonFiniteFloats non_finite) {
    return node_to_json(entry.value, non_finite);
}

Json collect_node_map_json(const Raw& node, NonFiniteFloats non_finite) {
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    // ordered_map's own insertion searches linearly; appending through its vector keeps a large
    // map linear, and the index below keeps the rule for a repeated key.
    auto& list = static_cast<std::vector<std::pair<const std::string, Json>>&>(members);
    std::unordered_map<std::string_view, std::size_t> positions;
    const bool indexed = node.entries.size() > member_scan_limit;
    for (const RawEntry& entry : node.entries) {
        std::optional<std::size_t> position;
        if (indexed) {
            if (auto found = positions.find(entry.key.text); found != positions.end()) {
                position = found->second;
            }
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i].first == entry.key.text) {
                    position = i;
                    break;
                }
            }
        }
        if (position) {
            list[*position].second = node_map_entry_to_json(entry, non_finite);
            continue;
        }
        if (indexed) positions.emplace(entry.key.text, list.size());
        list.emplace_back(entry.key.text, node_map_entry_to_json(entry, non_finite));
    }
    return object;
}

}  // namespace

std::string clean_yaml_error_text(std::string_view reader_text) {
    const std::string_view line = first_line(reader_text);
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(yaml_error_regex(), nullptr);
    if (match == nullptr) return std::string(line);
    std::string cleaned(line);
    const int found = pcre2_match(yaml_error_regex(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(),
                                  0, 0, match, nullptr);
    if (found >= 2) {
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match);
        if (offsets[2] != PCRE2_UNSET) cleaned = line.substr(offsets[2], offsets[3] - offsets[2]);
    }
    pcre2_match_data_free(match);
    return cleaned;
}

void filter_node_entries(Raw& root) {
    if (root.kind != RawKind::map) return;
    std::erase_if(root.entries, [](const RawEntry& e) { return e.key.text.starts_with("x-"); });
}

std::expected<Raw, YamlError> parse_yaml_node(std::string_view text) {
    if (yaml::trim_unicode_space(text).empty()) return Raw{};
    auto parsed = yaml::parse(text);
    if (!parsed) {
        const yaml::Error& error = parsed.error();
        YamlError failure{std::nullopt, clean_yaml_error_text(error.text())};
        if (error.line != 0) failure.line = error.line;
        return std::unexpected(std::move(failure));
    }
    filter_node_entries(*parsed);
    return std::move(*parsed);
}

Json node_to_json(const Raw& node, NonFiniteFloats non_finite) {
    switch (node.kind) {
        case RawKind::null:
            return nullptr;
        case RawKind::boolean:
            return node.boolean;
        case RawKind::signed_integer:
            return node.signed_integer;
        case RawKind::unsigned_integer:
            return node.unsigned_integer;
        case RawKind::floating:
            return float_to_json(node.floating, non_finite);
        case RawKind::string:
            return node.text;
        case RawKind::list: {
            Json array = Json::array();
            for (const Raw& item : node.items) array.push_back(node_to_json(item, non_finite));
            return array;
        }
        case RawKind::map:
            return collect_node_map_json(node, non_finite);
    }
    return nullptr;
}

}  // namespace kiv
