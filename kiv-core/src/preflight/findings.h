#pragma once
// What the template scanners report: plain records, each with its line in the scanned text
// (1-based, counting line feeds).

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

struct NameAtLine {
    std::string name;
    std::uint64_t line = 0;
    bool operator==(const NameAtLine&) const = default;
};

struct MacroBlock {
    std::string name;
    std::string body;
    // Line feeds before the body's first character: line L of the body is line L + this of the file.
    std::uint64_t line_offset = 0;
    bool operator==(const MacroBlock&) const = default;
};

enum class VarFunction : std::uint8_t { var, env_var };

struct VarReference {
    std::string name;
    VarFunction function = VarFunction::var;
    std::uint64_t line = 0;
    bool has_default = false;  // a second argument follows the name
    bool operator==(const VarReference&) const = default;
};

struct RemovedName {
    std::string found;  // as the message shows it
    std::string replacement;
    std::uint64_t line = 0;
    bool operator==(const RemovedName&) const = default;
};

struct SyntaxProblem {
    std::optional<std::uint64_t> line;
    std::string message;
    bool operator==(const SyntaxProblem&) const = default;
};

}  // namespace kiv
