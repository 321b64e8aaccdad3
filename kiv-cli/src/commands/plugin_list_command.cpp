#include "kiv-cli/src/commands/plugin_list_command.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/plugins/plugin_listing.h"
#include "lib/term/write.h"
#include "lib/text/fill.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

// Each column as wide as its longest cell in bytes, the cells filled in characters: a cell
// with letters outside ASCII leaves its column wider than it looks, but every line is laid out
// by one rule.
void print_table(const std::vector<PluginListRow>& rows) {
    std::array<std::size_t, 5> widths{};
    for (const PluginListRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const PluginListRow& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            line += text::fill_to_characters(row[i], widths[i]);
        }
        term::write_line(1, text::trim_trailing_white_space(line));
    }
}

void print_plugin_list() {
    const std::filesystem::path folder = listed_plugins_dir();
    std::vector<PluginListRow> rows = installed_plugin_rows(folder);
    if (rows.empty()) {
        term::write_line(1, fmt::format("No plugin packages installed in {}", folder.string()));
        return;
    }
    rows.insert(rows.begin(), PluginListRow{"PACKAGE", "PROVIDES", "VERSION", "PROTOCOL", "PATH"});
    print_table(rows);
}

}  // namespace

CommandResult plugin_list_command(const CommandCall&) {
    print_plugin_list();
    return 0;
}

}  // namespace kiv
