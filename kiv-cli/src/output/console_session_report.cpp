/*
 * Forwards what happens while a project is opened to the printing functions, which lock the
 * console themselves, so no lock is taken here.
 */
#include "kiv-cli/src/output/console_session_report.h"

#include "kiv-cli/src/output/printing.h"

namespace kiv {

// Takes the same path as `warning`; only label and colour differ.
void ConsoleSessionReport::installed(const std::string& message) {
    print_warning(console_, LineStyle::blue, "Installed", message);
}

void ConsoleSessionReport::warning(const std::string& message) {
    print_warning(console_, LineStyle::yellow, "Warning", message);
}

void ConsoleSessionReport::error(const std::string& message) { print_error(console_, message); }

void ConsoleSessionReport::finding(const Diagnostic& diagnostic) { print_diagnostic(console_, diagnostic); }

}  // namespace kiv
