/*
 * Pairs appear in the order of the calls, so the caller decides the layout of the line. An absent
 * optional, a false flag and an empty list leave no trace, while add_value writes its pair
 * unconditionally.
 */
#pragma once
// Builds the one-line description of a record: `{key=value, ...}` for the keys that were given.

#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/config/describe.h"

namespace kiv {

class RecordText {
  public:
    template <typename T>
    void add(std::string_view key, const std::optional<T>& value) {
        if (value) put(key, describe(*value));
    }
    void add_flag(std::string_view key, bool given) {
        if (given) put(key, "given");
    }
    template <typename T>
    void add_list(std::string_view key, const std::vector<T>& items) {
        if (!items.empty()) put(key, describe(items));
    }
    template <typename T>
    void add_value(std::string_view key, const T& value) {
        put(key, describe(value));
    }
    // The brace is added to a copy, so text_ stays open and more pairs may follow.
    std::string done() const { return text_ + "}"; }

  private:
    // text_ starts as "{", so a length above 1 means a pair is already there: the first gives
    // "{a=1", the second "{a=1, b=2".
    void put(std::string_view key, const std::string& value) {
        text_ += (text_.size() > 1 ? ", " : "") + std::string(key) + "=" + value;
    }
    std::string text_ = "{";
};

}  // namespace kiv
