#pragma once
// The file name of an output, and the small texts around writing one: a name split at its
// extension, and file sizes for people.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct Output;
struct ResolvedDestination;

// `--output-name` and `--output-path` of the run.
struct OutputNameOverrides {
    std::optional<std::string> name;
    std::optional<std::string> path;
};

// The output's file name: for the first output the `--output-name` value, else the last
// segment of its first destination path, else "<name or report>.<extension>". For the first
// output it also rewrites every destination path by `--output-path` and then `--output-name`.
std::string output_file_name(const Output& output, std::size_t position, const std::string& report_name,
                             std::vector<ResolvedDestination>& destinations,
                             const OutputNameOverrides& overrides);

// "md" for messages, "txt" for delimited and fixed-width text, else the format's name.
std::string default_extension(const std::string& format);

struct StemAndExtension {
    std::string stem;
    std::string extension;  // with its dot; empty when the name has none
};
// At the last `.`, unless it is the first character: "sales.csv" gives "sales" and ".csv".
StemAndExtension split_extension(const std::string& name);

// "1023 B", "1.0 KB", "1.5 MB"; a size that would round up to 1024.0 KB shows as 1.0 MB.
std::string human_size(std::uint64_t bytes);

}  // namespace kiv
