#pragma once
// What the companion-extension tests share: a home folder of their own, signed artifacts served
// over https by the fake server, the registry index as a local file, and the test build of kiv,
// which carries the test signing key. A companion here is an sh script that writes its arguments,
// one a line, to $COMPANION_LOG and exits with $COMPANION_EXIT, or dies by $COMPANION_SIGNAL.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/digest/sha256.h"
#include "lib/minisign/tests/test_signer.h"
#include "lib/tar/tests/tar_writer.h"
#include "tests/kiv_process.h"
#include "tests/sample_folder.h"
#include "tests/support/fake_http.h"

namespace kiv_e2e {

inline std::string companion_script(const std::string& tag) {
    return "#!/bin/sh\nprintf '%s\\n' '" + tag +
           "' \"$@\" > \"$COMPANION_LOG\"\n"
           "[ -n \"$COMPANION_SIGNAL\" ] && kill -s \"$COMPANION_SIGNAL\" $$\n"
           "exit ${COMPANION_EXIT:-0}\n";
}

// An artifact's file as the publisher names it: kiv-mcp-1.0.0-linux-x86_64.tar.gz.
inline std::string artifact_file(const std::string& name, const std::string& version,
                                 const std::string& ending = ".tar.gz") {
    return name + "-" + version + "-linux-x86_64" + ending;
}

// A gzip-compressed tar archive with the companion `name` in a sub-folder beside a README.
inline std::string companion_archive(const std::string& name, const std::string& tag) {
    return tar_test::write_tar_gz({{"dist/README", "read me"}, {"dist/bin/" + name, companion_script(tag)}});
}

// The signature that minisign makes by default, the trusted comment naming the file.
inline std::string signature_for(const std::string& bytes, const std::string& file_name) {
    static const minisign_test::KeyPair keys = minisign_test::fixture_key_pair();
    return minisign_test::sign(keys, bytes, {.trusted_comment = "timestamp:1700000000\tfile:" + file_name});
}

struct PublishedArtifact {
    std::string url;
    std::string sha256;
    std::optional<std::string> minisig;
};

struct PublishedVersion {
    std::string version;
    std::map<std::string, PublishedArtifact> artifacts;  // by platform key
};

struct PublishedExtension {
    std::string name;
    std::vector<PublishedVersion> versions;
    std::string license = "MIT";
    bool proprietary = false;
    std::optional<std::string> command = std::nullopt;
};

class ExtensionRegistry {
  public:
    ExtensionRegistry() = default;

    // Starts the https server with each file at /<name>.
    void serve(const std::map<std::string, std::string>& files) {
        kiv::testing::FakeRoutes routes;
        for (const auto& [name, bytes] : files) {
            folder.file("served/" + name, bytes);
            routes["/" + name] = {kiv::testing::FakeResponse{.body_file = folder.root() / "served" / name}};
        }
        server =
            std::make_unique<kiv::testing::FakeHttpServer>(routes, kiv::testing::test_certificates().server);
    }
    std::string url(const std::string& file_name) const { return server->url("/" + file_name); }
    std::size_t requests() const { return server ? server->requests().size() : 0; }

    // The served file's record on this platform, checksum and signature made for its bytes.
    PublishedVersion served_version(const std::string& version, const std::string& file_name,
                                    const std::string& bytes) const {
        return {
            version,
            {{"linux-x86_64", {url(file_name), digest::sha256_hex(bytes), signature_for(bytes, file_name)}}}};
    }

    void publish(const std::vector<PublishedExtension>& extensions) const {
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (const PublishedExtension& extension : extensions) {
            nlohmann::ordered_json versions = nlohmann::ordered_json::array();
            for (const PublishedVersion& version : extension.versions) {
                nlohmann::ordered_json artifacts = nlohmann::ordered_json::object();
                for (const auto& [platform, artifact] : version.artifacts) {
                    artifacts[platform] = {{"url", artifact.url}, {"sha256", artifact.sha256}};
                    if (artifact.minisig) artifacts[platform]["minisig"] = *artifact.minisig;
                }
                versions.push_back({{"version", version.version}, {"artifacts", artifacts}});
            }
            nlohmann::ordered_json record = {{"name", extension.name},
                                             {"kind", "extension"},
                                             {"license", extension.license},
                                             {"proprietary_license", extension.proprietary}};
            if (extension.command) record["command"] = *extension.command;
            record["versions"] = versions;
            records.push_back(record);
        }
        const nlohmann::ordered_json index = {
            {"schema", 2}, {"plugins", nlohmann::json::array()}, {"extensions", records}};
        folder.file("packages.json", index.dump(2));
    }

    std::filesystem::path home() const { return folder.root() / "home"; }
    std::filesystem::path extensions() const { return home() / ".kiv/extensions"; }

    Options options(std::map<std::string, std::string> env = {}) const {
        env.emplace("HOME", home().string());
        env.emplace("KIV_REGISTRY_URL", (folder.root() / "packages.json").string());
        env.emplace("SSL_CERT_FILE", kiv::testing::test_certificates().authority.string());
        env.emplace("COMPANION_LOG", (folder.root() / "companion.log").string());
        // An empty working folder, so that no project around the test's own counts.
        std::filesystem::create_directories(folder.root() / "work");
        return {.env = std::move(env),
                .unset = {"KIV_MCP_BIN", "KIV_HTTP_TIMEOUT", "COMPANION_EXIT", "COMPANION_SIGNAL",
                          "SSL_CERT_DIR"},
                .working_folder = (folder.root() / "work").string(),
                .program = KIV_TEST_RELEASE};
    }

    Result kiv(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}) const {
        return run_kiv(args, options(env));
    }

    // The companion's arguments as it received them, its tag first.
    std::vector<std::string> companion_log() const {
        std::vector<std::string> lines;
        const std::string text = folder.read("companion.log");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    SampleFolder folder;
    std::unique_ptr<kiv::testing::FakeHttpServer> server;
};

}  // namespace kiv_e2e
