// Inputs that once crashed, overflowed or misread: the fuzzer's and those found in review. Each
// `<name>.arrows` has beside it `<name>.expected`, the start of its dump (as much as fits in a
// few kilobytes) or "error: " and the reason it can't be read.

#include "lib/arrow/dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps the first `cap` bytes and then fails, which ends a dump of any length.
class CappedText : public std::streambuf {
  public:
    explicit CappedText(size_t cap) : cap_(cap) {}
    const std::string& text() const { return text_; }

  protected:
    int_type overflow(int_type c) override {
        if (text_.size() >= cap_) return traits_type::eof();
        text_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        size_t taken = std::min(static_cast<size_t>(n), cap_ - text_.size());
        text_.append(s, taken);
        return static_cast<std::streamsize>(taken);
    }

  private:
    size_t cap_;
    std::string text_;
};

std::string dumped(const std::string& bytes) {
    CappedText capped(4096);
    std::ostream out(&capped);
    auto read = arrow::dump_ipc(out, {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    if (!read) return "error: " + read.error().message;
    return capped.text();
}

TEST(KeptInputs, EachDumpsAsExpected) {
    auto dir = fs::path(KIV_SOURCE_DIR) / "lib" / "arrow" / "tests" / "kept_inputs";
    size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".arrows") continue;
        ++inputs;
        auto expected = read_all(fs::path(entry.path()).replace_extension(".expected"));
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        EXPECT_EQ(dumped(read_all(entry.path())), expected) << entry.path().filename();
    }
    EXPECT_GE(inputs, 7u);
}

}  // namespace
