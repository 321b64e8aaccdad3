#pragma once
// Whether the program's own output is coloured.

#include <optional>
#include <string_view>

namespace term {

enum class ColorChoice { automatic, always, never };

// JSON output is never coloured; `automatic` colours a terminal unless NO_COLOR holds a
// non-empty value (`no_color` is the variable's raw value, none when unset).
bool decide_color(ColorChoice choice, bool json, std::optional<std::string_view> no_color,
                  bool stdout_is_terminal);

// The same decision for this process: NO_COLOR from the environment, standard output's terminal.
bool decide_color_for_process(ColorChoice choice, bool json);

}  // namespace term
