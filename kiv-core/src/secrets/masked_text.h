#pragma once
// What a masking operation gives back: the input itself when nothing was masked, so that the
// common case copies nothing, or the new text.

#include <string>
#include <string_view>
#include <utility>

namespace kiv {

class MaskedText {
  public:
    // The input, unchanged; it must outlive this value.
    explicit MaskedText(std::string_view unchanged) : unchanged_(unchanged) {}
    // A new text.
    explicit MaskedText(std::string masked) : masked_(std::move(masked)), changed_(true) {}

    bool changed() const { return changed_; }
    std::string_view view() const { return changed_ ? std::string_view(masked_) : unchanged_; }
    std::string str() const& { return std::string(view()); }
    std::string str() && { return changed_ ? std::move(masked_) : std::string(unchanged_); }

  private:
    std::string_view unchanged_;
    std::string masked_;
    bool changed_ = false;
};

}  // namespace kiv
