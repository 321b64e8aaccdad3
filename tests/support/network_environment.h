#pragma once
// The environment of a test that downloads: nothing from the user's environment steers where a
// download goes or what it carries, and the built-in addresses of the registry and of GitHub are
// never reached. Restores every variable when the test ends.

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

class NetworkEnvironment {
  public:
    // Until a test sets them, the registry index is a file that isn't there and GitHub a closed
    // port of this machine.
    NetworkEnvironment() {
        for (const char* name :
             {"GITHUB_TOKEN", "KIV_HTTP_TIMEOUT", "SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy",
              "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            set(name, std::nullopt);
        set("KIV_REGISTRY_URL", "/nonexistent/kiv-tests/packages.json");
        set("KIV_GITHUB_API_URL", "http://127.0.0.1:9");
    }
    ~NetworkEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }
    NetworkEnvironment(const NetworkEnvironment&) = delete;
    NetworkEnvironment& operator=(const NetworkEnvironment&) = delete;

    // Sets (or, with none, unsets) a variable for the rest of the test.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kiv::testing
