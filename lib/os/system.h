#pragma once
// The user's home folder, the machine's name, this program's own path and terminal detection.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace os {

// HOME when set and not empty, else the password database's entry; none when neither gives one.
std::optional<std::filesystem::path> home_folder();

// The canonical path of the running program's executable, or the system's error when it doesn't
// tell.
std::expected<std::filesystem::path, std::error_code> running_executable();

// The machine's own name (gethostname()); none when the system gives none.
std::optional<std::string> machine_name();

bool is_terminal(int fd);
bool stdin_is_terminal();
bool stderr_is_terminal();
bool stdout_is_terminal();

// The terminal's width in columns, when fd is a terminal that reports one.
std::optional<int> terminal_width(int fd);

// The value of an environment variable; none when unset.
std::optional<std::string> environment_variable(const char* name);

}  // namespace os
