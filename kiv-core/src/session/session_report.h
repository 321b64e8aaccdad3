#pragma once
// What opening a project tells its user as it goes. The command line prints it; a test keeps it.

#include <string>

namespace kiv {

struct Diagnostic;

class SessionReport {
  public:
    virtual ~SessionReport() = default;
    // A package or plugin installed.
    virtual void installed(const std::string& message) = 0;
    // A plugin installed without a checksum to compare.
    virtual void warning(const std::string& message) = 0;
    // A problem that stops the command.
    virtual void error(const std::string& message) = 0;
    // One finding of the load or of the plugin checks.
    virtual void finding(const Diagnostic& diagnostic) = 0;
};

}  // namespace kiv
