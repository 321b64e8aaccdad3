#pragma once
// A text held once however many readers keep it: one statement of a rendered query goes to the
// log, to the plugin and to messages as a part of the one rendered string, so a statement of
// hundreds of megabytes is never copied on its way. A text made from a string owns that string.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace text {

class SharedText {
  public:
    SharedText() = default;
    SharedText(std::string owned)  // NOLINT(google-explicit-constructor): a string is a text
        : held_(std::make_shared<const std::string>(std::move(owned))), view_(*held_) {}
    SharedText(const char* owned) : SharedText(std::string(owned)) {}  // NOLINT(google-explicit-constructor)
    // `part` lies inside `*held`.
    SharedText(std::shared_ptr<const std::string> held, std::string_view part)
        : held_(std::move(held)), view_(part) {}

    SharedText(const SharedText&) = default;
    SharedText& operator=(const SharedText&) = default;
    // A text moved from is empty, never a view of what it no longer holds.
    SharedText(SharedText&& other) noexcept
        : held_(std::move(other.held_)), view_(std::exchange(other.view_, {})) {}
    SharedText& operator=(SharedText&& other) noexcept {
        held_ = std::move(other.held_);
        view_ = std::exchange(other.view_, {});
        return *this;
    }

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }  // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view_); }
    const char* data() const { return view_.data(); }
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }

    friend bool operator==(const SharedText& a, std::string_view b) { return a.view_ == b; }
    // Joined to a string as a string would be.
    friend std::string operator+(std::string a, const SharedText& b) { return a.append(b.view_); }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.view_; }

  private:
    std::shared_ptr<const std::string> held_;
    std::string_view view_;
};

}  // namespace text
