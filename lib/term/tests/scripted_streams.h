#pragma once
// Prompt streams for tests: the answers are waiting in a pipe whose writing end is closed (so
// reading past them is end of input), and what the questions write goes to an unnamed file that
// the test reads back.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/term/prompt.h"

namespace term::testing {

class ScriptedStreams {
  public:
    explicit ScriptedStreams(std::string_view answers) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        input_ = ends[0];
        if (::write(ends[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
            throw std::runtime_error("the answers don't fit in the pipe");
        ::close(ends[1]);
        errors_file_ = std::tmpfile();
        if (!errors_file_) throw std::runtime_error("tmpfile failed");
    }
    ~ScriptedStreams() {
        ::close(input_);
        std::fclose(errors_file_);
    }
    ScriptedStreams(const ScriptedStreams&) = delete;
    ScriptedStreams& operator=(const ScriptedStreams&) = delete;

    PromptStreams streams() const { return {input_, ::fileno(errors_file_)}; }

    // Everything written to the error stream so far.
    std::string written() const {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(::fileno(errors_file_), buffer, sizeof buffer, at);
            if (n <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

  private:
    int input_ = -1;
    std::FILE* errors_file_ = nullptr;
};

}  // namespace term::testing
