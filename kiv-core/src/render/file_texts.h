#pragma once
// The texts of a project's files, each read from disk once: a load reads every `.sql`, macro and
// YAML file of the project through one of these, the template environments it builds read the
// same, and so does the run that follows it.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/os/atomic_write.h"

namespace kiv {

class FileTexts {
  public:
    // The file's bytes as read at the first call for it; a failure is not kept, so each call
    // reports it again. Safe from any thread.
    std::expected<std::shared_ptr<const std::string>, os::IoError> read(const std::filesystem::path& path);
    // Keeps bytes that a reader of its own has read (the YAML reader bounds what it reads), as if
    // `read` had read them; a file kept already keeps its bytes. The bytes kept.
    std::shared_ptr<const std::string> keep(const std::filesystem::path& path, std::string bytes);
    // The bytes kept for the file, or null; reads nothing.
    std::shared_ptr<const std::string> kept(const std::filesystem::path& path);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> kept_;  // by path
};

}  // namespace kiv
