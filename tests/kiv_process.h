#pragma once
// Runs the built kiv as a child process and collects what it wrote.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv_e2e {

struct Result {
    std::string out;
    std::string err;
    int code = -1;
};

struct Options {
    // Variables set for the child (over the test's own environment) and ones removed from it.
    std::map<std::string, std::string> env = {};
    std::vector<std::string> unset = {};
    // Standard output is a pseudo-terminal instead of a pipe.
    bool terminal = false;
    // Standard output is a pipe whose reading end is closed before the program writes.
    bool closed_stdout = false;
};

Result run_kiv(const std::vector<std::string>& args, const Options& options = {});

}  // namespace kiv_e2e
