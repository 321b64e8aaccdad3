/*
 * Decides what an output's file is called and formats names and sizes for display. The run's
 * overrides apply to the first output and are written into its destination paths before a name is
 * read from them, so the file name and the paths agree.
 */
#include "kiv-core/src/binding/output_naming.h"

#include <fmt/format.h>

#include "kiv-core/src/binding/resolved_destination.h"
#include "kiv-core/src/project/report.h"

namespace kiv {

namespace {

// The last segment after `/` or `\`, or the whole text.
std::string last_segment(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name replaces the last segment of the path as already overridden: path `out/a.csv` with name
// `b.csv` gives `out/b.csv`. Destinations without a path stay without one.
void rewrite_first_output_paths(std::vector<ResolvedDestination>& destinations,
                                const OutputNameOverrides& overrides) {
    for (auto& destination : destinations) {
        if (!destination.path) continue;
        if (overrides.path) destination.path = *overrides.path;
        if (overrides.name) {
            auto slash = destination.path->find_last_of("/\\");
            destination.path = slash == std::string::npos
                                   ? *overrides.name
                                   : destination.path->substr(0, slash + 1) + *overrides.name;
        }
    }
}

}  // namespace

std::string default_extension(const std::string& format) {
    if (format == "message") return "md";
    if (format == "fixed_width" || format == "delimited") return "txt";
    return format;
}

std::string output_file_name(const Output& output, std::size_t position, const std::string& report_name,
                             std::vector<ResolvedDestination>& destinations,
                             const OutputNameOverrides& overrides) {
    if (position == 0) {
        // Comes before the loop below, so that an `--output-path` also decides the file name.
        rewrite_first_output_paths(destinations, overrides);
        if (overrides.name) return *overrides.name;
    }
    for (const auto& destination : destinations) {
        if (!destination.path) continue;
        std::string segment = last_segment(*destination.path);
        if (!segment.empty()) return segment;
        // The first destination with a path settles it: `out/` has an empty last segment, so the
        // default name is used even if a later path names a file.
        break;
    }
    // An extension set to empty text gives a name without a dot.
    std::string extension = output.extension.value_or(default_extension(output.format));
    std::string base = output.name.value_or(report_name);
    return extension.empty() ? base : fmt::format("{}.{}", base, extension);
}

StemAndExtension split_extension(const std::string& name) {
    auto dot = name.rfind('.');
    // `.env` is all stem, and `a.tar.gz` splits into `a.tar` and `.gz`.
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string human_size(std::uint64_t bytes) {
    constexpr std::uint64_t kb = 1024, mb = 1024 * 1024;
    if (bytes < kb) return fmt::format("{} B", bytes);
    // 1,048,524 bytes and more would print as "1024.0 KB": they are shown in megabytes.
    double kilobytes = static_cast<double>(bytes) / kb;
    if (bytes < mb && fmt::format("{:.1f}", kilobytes) != "1024.0")
        return fmt::format("{:.1f} KB", kilobytes);
    // Megabytes are the largest unit: 5 GB, as 5 × 1024 MB, shows as "5120.0 MB".
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / mb);
}

}  // namespace kiv
