#pragma once
// A project whose plugins come from a registry written by the test: the sales project with its
// plugins declared but not installed, the per-user folder in a home of its own, and the
// registry's files beside them. (run_kiv keeps the user's network settings away from the child.)

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"
#include "tests/support/plugin_registry.h"

namespace kiv_e2e {

// The whole file in one read: the plugins' sanitizer builds are tens of megabytes.
inline std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::filesystem::file_size(file), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The built plugins' bytes, read when a test first needs them rather than in every process
// of the suite (ctest starts one per test).
inline const std::string& sqlite_bytes() {
    static const std::string bytes = bytes_of(KIV_SQLITE_PLUGIN);
    return bytes;
}
inline const std::string& csv_bytes() {
    static const std::string bytes = bytes_of(KIV_CSV_PLUGIN);
    return bytes;
}

inline std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

struct RegistryProject {
    RegistryProject() {
        write_sales_project(project);
        std::filesystem::remove_all(project.root() / "kiv_deps");
    }

    // `kiv <command> --project-dir <project> <extra>...`
    Result kiv(const std::string& command, const std::string& registry,
               std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {command, "--project-dir", project.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_kiv(args, options(registry));
    }

    // The words as given, then `--project-dir <project>`.
    Result kiv_words(std::vector<std::string> words, const std::string& registry,
                     const std::map<std::string, std::string>& env = {}) const {
        words.insert(words.end(), {"--project-dir", project.path()});
        return run_kiv(words, options(registry, env));
    }

    // `env` is set over everything else, the variables this clears included.
    Options options(const std::string& registry, const std::map<std::string, std::string>& env = {}) const {
        Options options{.env = {{"HOME", (outside.root() / "home").string()},
                                {"KIV_REGISTRY_URL", registry},
                                {"GIT_CONFIG_NOSYSTEM", "1"},
                                {"GIT_CONFIG_GLOBAL", "/dev/null"}},
                        .unset = {"KIV_PLUGINS_DIR", "KIV_TARGET", "KIV_TARGET_PATH", "KIV_PROFILES_DIR",
                                  "KIV_HTTP_TIMEOUT"}};
        for (const auto& [name, value] : env) options.env[name] = value;
        return options;
    }

    std::string registry_file(const std::vector<kiv::testing::IndexPackage>& packages) const {
        outside.file("registry/packages.json", kiv::testing::registry_index(packages));
        return (outside.root() / "registry/packages.json").string();
    }

    std::filesystem::path user_plugins() const { return outside.root() / "home/.kiv/plugins"; }
    std::filesystem::path project_plugins() const { return project.root() / "kiv_deps/plugins"; }

    SampleFolder project;
    SampleFolder outside;
};

}  // namespace kiv_e2e
