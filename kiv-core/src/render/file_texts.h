#pragma once
// Files that the templates of many environments read, each read once: the `.sql` files of a
// load, which the plan of every Binding that uses one renders and every ref() of it reaches.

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

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> kept_;  // by path
};

}  // namespace kiv
