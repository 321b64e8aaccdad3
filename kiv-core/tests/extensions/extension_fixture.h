#pragma once
// What the extension tests share: a home folder of their own, signed artifacts served over https
// by the fake server, a registry index written to a local file, and the installer's settings with
// the test key pair and descriptors that are no terminal.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/extensions/extension_index.h"
#include "kiv-core/src/extensions/install_extension.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/digest/sha256.h"
#include "lib/minisign/tests/test_signer.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {

// The trusted comment that minisign writes by default, naming the file.
inline std::string file_comment(const std::string& file_name) {
    return "timestamp:1700000000\tfile:" + file_name + "\thashed";
}

// An sh script that records its arguments, one a line, in $COMPANION_LOG and exits with
// $COMPANION_EXIT (0 when unset); `tag` is recorded first, to tell companions apart.
inline std::string companion_script(const std::string& tag = "companion") {
    return "#!/bin/sh\nprintf '%s\\n' '" + tag + "' \"$@\" > \"$COMPANION_LOG\"\nexit ${COMPANION_EXIT:-0}\n";
}

inline nlohmann::ordered_json registry_record(const Extension& extension) {
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    for (const Extension::Version& version : extension.versions) {
        nlohmann::ordered_json artifacts = nlohmann::ordered_json::object();
        for (const auto& [platform, artifact] : version.artifacts) {
            artifacts[platform] = {{"url", artifact.url}, {"sha256", artifact.sha256}};
            if (artifact.minisig) artifacts[platform]["minisig"] = *artifact.minisig;
        }
        versions.push_back({{"version", semver::version_text(version.version)}, {"artifacts", artifacts}});
    }
    nlohmann::ordered_json record = {{"name", extension.name},
                                     {"kind", extension.kind},
                                     {"license", extension.license},
                                     {"proprietary_license", extension.proprietary_license}};
    if (extension.command) record["command"] = *extension.command;
    record["versions"] = versions;
    return record;
}

class ExtensionTest : public ::testing::Test {
  protected:
    ExtensionTest() {
        environment.set("HOME", home().string());
        environment.set("SSL_CERT_FILE", test_certificates().authority.string());
        environment.set("KIV_MCP_BIN", std::nullopt);
        environment.set("COMPANION_LOG", (folder / "companion.log").string());
        environment.set("COMPANION_EXIT", std::nullopt);
        settings.terminal = {no_terminal_, no_terminal_};
    }
    ~ExtensionTest() override { ::close(no_terminal_); }

    std::filesystem::path home() const { return folder / "home"; }
    std::filesystem::path kiv_home() const { return home() / ".kiv"; }
    std::filesystem::path version_folder(const std::string& name, const std::string& version) const {
        return kiv_home() / "extensions" / name / version;
    }

    // Starts the https server with each file at /<name>; the files' addresses are then url(name).
    void serve(const std::map<std::string, std::string>& files) {
        FakeRoutes routes;
        for (const auto& [name, bytes] : files) {
            const std::filesystem::path path = folder / "served" / name;
            write_file(path, bytes);
            routes["/" + name] = {FakeResponse{.body_file = path}};
        }
        server = std::make_unique<FakeHttpServer>(routes, test_certificates().server);
    }
    std::string url(const std::string& file_name) const { return server->url("/" + file_name); }
    std::size_t requests() const { return server ? server->requests().size() : 0; }

    // The registry's record of an artifact at `location`, signed with the test key for the file.
    static ExtensionArtifact artifact_at(const std::string& location, const std::string& bytes,
                                         const minisign_test::SignOptions& options) {
        return {location, digest::sha256_hex(bytes), minisign_test::sign(keys(), bytes, options)};
    }
    ExtensionArtifact served_artifact(const std::string& file_name, const std::string& bytes) const {
        return artifact_at(url(file_name), bytes, {.trusted_comment = file_comment(file_name)});
    }

    static Extension extension_named(const std::string& name, std::vector<Extension::Version> versions,
                                     const std::string& license = "MIT") {
        return Extension{name, "extension", license, false, std::nullopt, std::move(versions)};
    }
    static Extension::Version version_with(const std::string& version, const ExtensionArtifact& artifact,
                                           const std::string& platform = "linux-x86_64") {
        return {*semver::parse_version(version), {{platform, artifact}}};
    }

    // The index that the registry gives, as a local file named by KIV_REGISTRY_URL.
    void publish(const std::vector<Extension>& extensions) {
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (const Extension& extension : extensions) records.push_back(registry_record(extension));
        const nlohmann::ordered_json index = {{"schema", 2}, {"extensions", records}};
        write_file(folder / "packages.json", index.dump(2));
        environment.set("KIV_REGISTRY_URL", (folder / "packages.json").string());
    }

    std::vector<std::string> companion_log() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(folder / "companion.log").value_or(""));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static const minisign_test::KeyPair& keys() {
        static const minisign_test::KeyPair pair = minisign_test::fixture_key_pair();
        return pair;
    }

    TempFolder folder;
    NetworkEnvironment environment;
    std::unique_ptr<FakeHttpServer> server;
    int no_terminal_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ExtensionInstallSettings settings{keys().public_key, {}};
};

}  // namespace kiv::testing
