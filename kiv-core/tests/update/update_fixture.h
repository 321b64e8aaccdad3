#pragma once
// What the self-update tests share: a temporary folder (canonical, as the running executable's path
// is), copies of a program standing for kiv, release zips with their SHA256SUMS signed by the test
// key pair, which stands for the release signing key, and a fake GitHub that lists the releases
// and serves their assets.
//
// A "kiv" here is an sh script that prints "kiv {version}", so that a replaced copy shows which
// release it came from when it runs.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/update/install_release.h"
#include "kiv-core/src/update/self_update.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/digest/sha256.h"
#include "lib/minisign/tests/test_signer.h"
#include "lib/os/run_collecting.h"
#include "lib/semver/version.h"
#include "lib/zip/tests/zip_writer.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {

inline constexpr const char* test_repository = "kiv-test/kiv";
inline constexpr const char* test_repository_url = "https://github.test/kiv-test/kiv";

inline std::string program_script(const std::string& version) {
    return "#!/bin/sh\necho \"kiv " + version + "\"\n";
}

inline std::string release_receipt(const std::string& note = "") {
    return R"({"schema": 1, "source": "release_archive")" + note + "}";
}

// The zip of a release: the program at kiv-{version}/kiv and a receipt beside it.
inline std::string release_zip(const std::string& version, const std::string& receipt = release_receipt()) {
    return zip::testing::write_zip({{.name = "kiv-" + version + "/kiv", .data = program_script(version)},
                                    {.name = "kiv-" + version + "/kiv-receipt.json", .data = receipt}});
}

inline std::string archive_name(const std::string& version) {
    return release_archive_name(*semver::parse_version(version));
}

inline std::string checksum_line(const std::string& bytes, const std::string& file_name) {
    return digest::sha256_hex(bytes) + "  " + file_name + "\n";
}

inline const minisign_test::KeyPair& release_keys() {
    static const minisign_test::KeyPair keys = minisign_test::fixture_key_pair();
    return keys;
}

// SHA256SUMS.minisig for the list, as minisign writes it when it signs a file of that name.
inline std::string list_signature(const std::string& list) {
    return minisign_test::sign(release_keys(), list,
                               {.trusted_comment = "timestamp:1700000000\tfile:SHA256SUMS\thashed"});
}

// A record of the toolchain's installer naming one install.
inline std::string toolchain_record(const std::string& package, const std::string& bins) {
    return R"({"installs": {")" + package + R"(": {"version_req": null, "bins": )" + bins + R"(}}, "v": 1})";
}

struct TestRelease {
    std::string tag;
    std::map<std::string, std::string> assets;    // name -> bytes
    std::map<std::string, FakeResponse> answers;  // name -> how the server answers in their place
    bool draft = false;
};

// A release as the build publishes it: the zip and a SHA256SUMS naming it, with its signature.
inline TestRelease published_release(const std::string& version, const std::string& zip) {
    const std::string name = archive_name(version);
    const std::string list = checksum_line(zip, name);
    return {.tag = "v" + version,
            .assets = {{name, zip}, {"SHA256SUMS", list}, {"SHA256SUMS.minisig", list_signature(list)}}};
}
inline TestRelease published_release(const std::string& version) {
    return published_release(version, release_zip(version));
}

// The outcome of a command: its exit code, what it printed and its errors, one a line.
struct UpdateRun {
    int exit_code = 0;
    std::string printed;
    std::string errors;
};

// Runs the program and gives what it printed, or its failure.
inline std::string run_program(const std::filesystem::path& program) {
    auto ran = os::run_collecting({.program = program});
    if (!ran) return "can't run: " + ran.error().message;
    if (ran->status.code != 0) return "exit " + std::to_string(ran->status.code) + ": " + ran->out;
    return ran->out;
}

class UpdateTest : public ::testing::Test {
  protected:
    UpdateTest() {
        environment.set("KIV_HTTP_TIMEOUT", "1");
        for (const char* name : {"SCOOP", "SCOOP_GLOBAL", "UV_TOOL_DIR", "PIPX_HOME"})
            environment.set(name, std::nullopt);
        settings.running_version = "0.4.4";
        settings.repository = {test_repository, test_repository_url};
        settings.toolchain = toolchain_installer();
        settings.clock = {[](std::chrono::milliseconds) {}, [] { return std::chrono::system_clock::now(); }};
        settings.release_key = release_keys().public_key;
    }

    const std::filesystem::path& root() const { return folder_path; }

    // A copy of a program at `relative` under the root, executable, with the receipt beside it.
    std::filesystem::path install_copy(const std::filesystem::path& relative,
                                       const std::optional<std::string>& receipt = release_receipt(),
                                       const std::string& version = "0.4.4") {
        const std::filesystem::path executable = root() / relative;
        write_file(executable, program_script(version));
        std::filesystem::permissions(executable, static_cast<std::filesystem::perms>(0755));
        if (receipt) write_file(executable.parent_path() / "kiv-receipt.json", *receipt);
        settings.executable = executable;
        return executable;
    }

    // Starts the fake GitHub with the releases listed (newest first, as GitHub lists them) and
    // their assets at the API's asset addresses.
    void serve(const std::vector<TestRelease>& releases) {
        FakeRoutes routes;
        nlohmann::ordered_json listing = nlohmann::ordered_json::array();
        std::size_t id = 0;
        for (const TestRelease& release : releases) {
            nlohmann::ordered_json listed = nlohmann::ordered_json::array();
            for (const auto& [name, bytes] : release.assets) {
                const std::string target = asset_target(++id);
                const std::filesystem::path file = root() / "served" / std::to_string(id);
                write_file(file, bytes);
                const auto answer = release.answers.find(name);
                routes[target] = {answer != release.answers.end() ? answer->second
                                                                  : FakeResponse{.body_file = file}};
                listed.push_back({{"name", name}, {"url", "{origin}" + target}, {"size", bytes.size()}});
            }
            listing.push_back({{"tag_name", release.tag}, {"draft", release.draft}, {"assets", listed}});
        }
        routes[listing_target()] = {FakeResponse{.body = listing.dump(), .expand_origin = true}};
        serve_routes(routes);
    }

    void serve_routes(const FakeRoutes& routes) {
        github = std::make_unique<FakeHttpServer>(routes);
        environment.set("KIV_GITHUB_API_URL", github->origin());
    }

    // The n-th asset served, counting from 1 in the order of the releases and, within one, of
    // the asset names.
    static std::string asset_target(std::size_t n) {
        return "/repos/" + std::string(test_repository) + "/releases/assets/" + std::to_string(n);
    }

    static std::string listing_target() { return "/repos/" + std::string(test_repository) + "/releases"; }

    // The requests for the listing, and for anything else.
    std::size_t listing_requests() const { return count_requests(true); }
    std::size_t asset_requests() const { return count_requests(false); }

    UpdateRun update(std::optional<std::string> version = std::nullopt, bool check = false) {
        UpdateRun run;
        const SelfUpdateOutput output{[&](std::string_view text) { run.printed += text; },
                                      [&](std::string_view text) { run.errors += std::string(text) + "\n"; }};
        run.exit_code = self_update({std::move(version), check}, settings, output);
        return run;
    }

    TempFolder folder;
    std::filesystem::path folder_path = std::filesystem::canonical(folder.path());
    NetworkEnvironment environment;
    std::unique_ptr<FakeHttpServer> github;
    SelfUpdateSettings settings;

  private:
    std::size_t count_requests(bool listing) const {
        if (!github) return 0;
        std::size_t count = 0;
        for (const LoggedRequest& request : github->requests())
            count += request.target.starts_with(listing_target() + "?") == listing ? 1 : 0;
        return count;
    }
};

}  // namespace kiv::testing
