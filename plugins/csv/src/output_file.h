#pragma once
// The file a `write` asks for, written under a temporary name beside it and renamed over it
// only when complete, so a failed or cancelled write never leaves half a file at the path.

#include <cstdio>
#include <string>

#include "lib/base/result.h"

namespace csv_plugin {

class OutputFile {
  public:
    static base::Result<OutputFile> create(std::string path);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    std::FILE* stream() const { return file_; }
    // Closes the file and renames it to the path.
    base::Result<void> commit();

  private:
    OutputFile(std::FILE* file, std::string path, std::string temporary)
        : file_(file), path_(std::move(path)), temporary_(std::move(temporary)) {}

    std::FILE* file_;
    std::string path_;
    std::string temporary_;
};

}  // namespace csv_plugin
