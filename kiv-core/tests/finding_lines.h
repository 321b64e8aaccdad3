#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv::testing {

// "code file:line message", one line a finding; "-" stands for a missing file or line.
inline std::vector<std::string> finding_lines(const Diagnostics& diagnostics) {
    std::vector<std::string> lines;
    for (const Diagnostic& d : diagnostics) {
        lines.push_back(fmt::format("{} {}:{} {}", code_name(d.code), d.file ? d.file->string() : "-",
                                    d.line ? std::to_string(*d.line) : "-", d.message));
    }
    return lines;
}

}  // namespace kiv::testing
