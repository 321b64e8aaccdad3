// Developer tool: reads a YAML file as the project loader does and prints each node's kind, line
// and column, then the JSON form; or the finding when the file cannot be read.
//   kiv-yamldump FILE

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/yaml_file.h"

namespace {

// There is no `default`, so compilers that check enum switches can warn when a new kind is not
// handled.
std::string_view kind_name(kiv::RawKind kind) {
    switch (kind) {
        case kiv::RawKind::null:
            return "null";
        case kiv::RawKind::boolean:
            return "boolean";
        case kiv::RawKind::signed_integer:
            return "signed";
        case kiv::RawKind::unsigned_integer:
            return "unsigned";
        case kiv::RawKind::floating:
            return "float";
        case kiv::RawKind::string:
            return "string";
        case kiv::RawKind::list:
            return "list";
        case kiv::RawKind::map:
            return "map";
    }
    return "?";
}

void print_node(const kiv::Raw& node, int depth, std::string_view label) {
    std::string text = node.is_scalar() ? fmt::format(" {:?}", node.text) : "";
    // The first field pads an empty string to `depth * 2` columns, so depth 3 indents by six
    // spaces.
    fmt::print("{:{}}{}{} {}:{}{}\n", "", depth * 2, label, kind_name(node.kind), node.line, node.column,
               text);
    for (const kiv::Raw& item : node.items) print_node(item, depth + 1, "- ");
    for (const kiv::RawEntry& entry : node.entries) {
        // The formatted label is a temporary that lives until this call returns, so the view
        // passed down stays valid.
        print_node(entry.value, depth + 1, fmt::format("{:?} (line {}): ", entry.key.text, entry.key.line));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, 1 an unreadable file.
    if (argc != 2) {
        std::fputs("usage: kiv-yamldump FILE\n", stderr);
        return 2;
    }
    kiv::Diagnostics diagnostics;
    auto document = kiv::read_yaml_file(argv[1], argv[1], diagnostics);
    if (!document) {
        for (const kiv::Diagnostic& finding : diagnostics) {
            fmt::print("{}\n", kiv::diagnostic_text(finding));
        }
        return 1;
    }
    print_node(document->node, 0, "");
    fmt::print("{}\n", document->json.dump());
    return 0;
}
