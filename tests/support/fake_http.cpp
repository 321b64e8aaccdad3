/*
 * Runs a scripted HTTP server as a child process and makes the certificates for its TLS mode. The
 * routes go to the child as a JSON script in a temporary folder, the child answers with its port
 * on stdout, and each request comes back through a JSON Lines log in the same folder. The folder
 * therefore has to outlive the child. Set-up failures are thrown as `std::runtime_error`, so a
 * test stops there instead of running without a server.
 */
#include "tests/support/fake_http.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lib/os/run_collecting.h"
#include "lib/os/unique_folder.h"
#include "lib/text/ascii.h"

#ifndef KIV_SOURCE_DIR
#error "KIV_SOURCE_DIR is set by the test suite"
#endif

namespace kiv::testing {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

fs::path program(std::string_view name) {
    auto found = os::find_on_path(name);
    if (!found) throw std::runtime_error(std::string(name) + " isn't on the PATH");
    return *found;
}

fs::path new_folder(std::string_view prefix) {
    auto folder = os::make_unique_folder(fs::temp_directory_path(), prefix);
    if (!folder) throw std::runtime_error("can't make a folder: " + folder.error().message);
    return *folder;
}

// Optional settings are written only when they are set, so the script can tell an absent one from
// a zero or an empty one.
Json response_json(const FakeResponse& response) {
    Json out = Json::object();
    if (response.status) out["status"] = *response.status;
    out["headers"] = Json::array();
    // Each header becomes a two-element array, not an object member, which keeps the order and
    // lets a name occur twice.
    for (const auto& [name, value] : response.headers) out["headers"].push_back({name, value});
    out["body"] = response.body;
    if (response.body_file) out["body_file"] = response.body_file->string();
    out["delay"] = response.delay;
    if (response.stall_after) out["stall_after"] = *response.stall_after;
    if (response.trickle > 0) out["trickle"] = {response.trickle, response.trickle_bytes};
    if (response.redirect) out["redirect"] = *response.redirect;
    out["head_padding"] = response.head_padding;
    if (response.expand_origin) out["expand_origin"] = true;
    if (response.close_delimited) out["close_delimited"] = true;
    return out;
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("can't write " + path.string());
}

// Blocks until the child has written a whole line, which is how the constructor waits for the
// server. Reading single bytes takes nothing past the newline. A read error, or the end of the
// stream before a newline, means that the child gave no port.
std::string read_port_line(int fd) {
    std::string line;
    std::byte byte{};
    while (true) {
        auto read = os::read_some(fd, std::span(&byte, 1));
        if (!read || *read == 0) throw std::runtime_error("the fake HTTP server didn't start");
        if (static_cast<char>(byte) == '\n') return line;
        line.push_back(static_cast<char>(byte));
    }
}

// The arguments may use bare file names, because openssl runs inside `folder`. The exception
// carries openssl's stderr if it ran, or the spawn error if it didn't.
void run_openssl(const std::vector<std::string>& args, const fs::path& folder) {
    os::SpawnOptions options;
    options.program = program("openssl");
    options.args = args;
    options.working_folder = folder;
    auto ran = os::run_collecting(options);
    if (!ran || ran->status.code != 0)
        throw std::runtime_error("openssl failed: " + (ran ? ran->err : ran.error().message));
}

// Needs `authority.pem` and `authority.key` in `folder` already. The alternative names go in
// through an extension file at signing, as the request itself carries none; without them a client
// that checks the host would find no name to match.
CertifiedKey signed_certificate(const fs::path& folder, const std::string& name, const std::string& subject,
                                const std::string& alt_names) {
    write_text(folder / (name + ".ext"), "subjectAltName=" + alt_names + "\n");
    run_openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                 name + ".csr", "-subj", subject},
                folder);
    run_openssl(
        {"x509", "-req", "-in", name + ".csr", "-CA", "authority.pem", "-CAkey", "authority.key",
         "-CAcreateserial", "-days", "2", "-sha256", "-extfile", name + ".ext", "-out", name + ".pem"},
        folder);
    return {folder / (name + ".pem"), folder / (name + ".key")};
}

TestCertificates make_certificates() {
    const fs::path folder = new_folder("kiv-test-ca-");
    run_openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "authority.key", "-out",
                 "authority.pem", "-days", "2", "-subj", "/CN=kiv test authority"},
                folder);
    return TestCertificates{
        folder / "authority.pem",
        signed_certificate(folder, "server", "/CN=127.0.0.1", "IP:127.0.0.1,DNS:localhost"),
        signed_certificate(folder, "other", "/CN=other.example", "DNS:other.example")};
}

}  // namespace

// Names compare without regard to ASCII case, so `content-type` finds `Content-Type`. Of repeated
// headers the first one logged is returned.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (text::ascii_lower(key) == text::ascii_lower(name)) return value;
    }
    return std::nullopt;
}

const TestCertificates& test_certificates() {
    // Removed when the test run ends.
    struct Made {
        TestCertificates certificates = make_certificates();
        ~Made() {
            // The overload with an error code keeps a failed removal from throwing out of a
            // destructor, which would end the process.
            std::error_code ignored;
            fs::remove_all(certificates.authority.parent_path(), ignored);
        }
    };
    // Made on the first call and shared by later ones, so the slow key generation happens once,
    // and only in a run that asks for certificates.
    static const Made made;
    return made.certificates;
}

FakeHttpServer::FakeHttpServer(const FakeRoutes& routes, const std::optional<CertifiedKey>& tls)
    : folder_(new_folder("kiv-fake-http-")) {
    Json script = {{"routes", Json::object()}};
    for (const auto& [target, responses] : routes) {
        // The reference is good only until the next target is added: `ordered_json` keeps its
        // members in a vector, which may move them as it grows.
        Json& list = script["routes"][target] = Json::array();
        for (const FakeResponse& response : responses) list.push_back(response_json(response));
    }
    // The script has to be on disk before the child starts, since its path is passed as an
    // argument.
    write_text(folder_ / "script.json", script.dump());
    os::SpawnOptions options;
    // Run by its own first line: the system's interpreter, not whatever wrapper the PATH holds.
    options.program = KIV_SOURCE_DIR "/tests/support/fake_http.py";
    options.args = {"--script", (folder_ / "script.json").string(), "--log",
                    (folder_ / "requests.jsonl").string()};
    if (tls) {
        options.args.insert(options.args.end(),
                            {"--cert", tls->certificate.string(), "--key", tls->key.string()});
    }
    options.pipe_stdin = false;
    options.pipe_stderr = false;
    auto spawned = os::spawn(options);
    if (!spawned) throw std::runtime_error("can't start the fake HTTP server: " + spawned.error().message);
    child_ = std::move(spawned->child);
    const std::string port = read_port_line(spawned->stdout_read.get());
    origin_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + port;
}

// Waits for the child to end before removing the folder, so that it can't still be writing its log
// there.
FakeHttpServer::~FakeHttpServer() {
    (void)child_.terminate();
    (void)child_.wait();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Reads the log from the start on each call, so a later call returns the earlier requests again
// along with the new ones. Without a log file the result is empty.
std::vector<LoggedRequest> FakeHttpServer::requests() const {
    std::vector<LoggedRequest> requests;
    std::ifstream log(folder_ / "requests.jsonl");
    std::string line;
    while (std::getline(log, line)) {
        const Json entry = Json::parse(line);
        LoggedRequest request{
            entry.at("method").get<std::string>(), entry.at("target").get<std::string>(), {}};
        for (const Json& pair : entry.at("headers"))
            request.headers.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
        requests.push_back(std::move(request));
    }
    return requests;
}

}  // namespace kiv::testing
