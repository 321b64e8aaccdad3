#pragma once
// A message output as the reporter shows it.

#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct ShownMessage {
    std::optional<std::string> output;
    std::string title;
    std::string text;
    std::vector<std::string> notes;
};

}  // namespace kiv
