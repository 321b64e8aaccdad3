// libFuzzer target: any bytes through the configuration YAML reader, the JSON conversion and the
// free-form reader. Bad input must end in an error value, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/config/node.h"
#include "lib/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // read_yaml_file refuses text that is not UTF-8 before parsing; the parser must cope either way.
    (void)text::is_utf8_text(text);
    auto node = kiv::parse_yaml_node(text);
    if (!node) return 0;
    (void)kiv::node_to_json(*node).dump();
    (void)kiv::deserialize_any_value(*node).dump();
    return 0;
}
