#pragma once
// Opening a project, as the console shows it: "Installed" and "Warning" lines, errors and the
// load's findings.

#include <string>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/session/session_report.h"

namespace kiv {

class ConsoleSessionReport final : public SessionReport {
  public:
    explicit ConsoleSessionReport(const ConsoleOutput& console) : console_(console) {}

    void installed(const std::string& message) override;
    void warning(const std::string& message) override;
    void error(const std::string& message) override;
    void finding(const Diagnostic& diagnostic) override;

  private:
    const ConsoleOutput& console_;
};

}  // namespace kiv
