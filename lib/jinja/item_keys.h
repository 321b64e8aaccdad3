#pragma once
// What the list filters read from each item: an attribute path resolved once per call, and
// the distinct texts among the keys.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/jinja/value.h"

namespace jinja {

class Interp;

// A dotted attribute path (`name`, `a.b`, `items.0`) read from every item of a list. The
// items of one list mostly share their shape, so a map is first tried at the place where the
// previous item held the name.
class AttributeReader {
  public:
    explicit AttributeReader(std::string_view path);
    // The attribute of `item`: a reference into the item where it is found there, else into
    // `scratch` (undefined when missing; strict mode fails on an undefined step).
    const Value& read(Interp& in, const Value& item, Value& scratch, std::uint32_t line) {
        // The common read, one name from a map of the shape the previous item had, stays
        // inline; the rest is out of line, so that this path saves few registers.
        if (steps_.size() == 1 && item.is_map()) {
            const Step& step = steps_.front();
            const auto& entries = item.as_map().entries();
            if (!step.is_index && step.hint < entries.size() && holds(entries[step.hint].first, step))
                return entries[step.hint].second;
        }
        return read_steps(in, item, scratch, line);
    }

  private:
    struct Step {
        std::string name;
        bool is_index = false;
        Int index = 0;
        std::size_t hint = 0;
    };
    static bool holds(const Value& key, const Step& step) {
        return key.is_string() && same_key(key.as_string(), step.name);
    }
    const Value& read_steps(Interp& in, const Value& item, Value& scratch, std::uint32_t line);
    std::vector<Step> steps_;
};

// Numbers distinct texts in the order they are first seen: a few are searched in turn, more
// through a hash table. The texts are views: what they point to must outlive the index.
class TextKeys {
  public:
    struct Found {
        std::size_t number;
        bool added;
    };
    Found number(std::string_view text) {
        if (count_ >= searched) return number_hashed(text);
        // The size and the packed bytes settle texts of up to eight bytes in one comparison.
        std::uint64_t packed = packed_bytes(text);
        for (std::size_t i = 0; i < count_; ++i)
            if (packed_[i] == packed && first_[i].size() == text.size() &&
                (text.size() <= 8 || same_key(first_[i], text)))
                return {i, false};
        first_[count_] = text;
        packed_[count_] = packed;
        return {count_++, true};
    }
    std::size_t size() const { return count_; }

  private:
    // Up to this many texts a search in turn beats hashing.
    static constexpr std::size_t searched = 8;
    // Bytes of the text in one word, which for a given size up to eight tells the text apart.
    static std::uint64_t packed_bytes(std::string_view s) {
        const char* p = s.data();
        std::size_t n = s.size();
        using detail::load_word;
        if (n >= 8) return load_word<std::uint64_t>(p);
        if (n >= 4)
            return load_word<std::uint32_t>(p) | std::uint64_t(load_word<std::uint32_t>(p + n - 4)) << 32;
        if (n == 0) return 0;
        return std::uint8_t(p[0]) | std::uint64_t(std::uint8_t(p[n / 2])) << 8 |
               std::uint64_t(std::uint8_t(p[n - 1])) << 16;
    }
    Found number_hashed(std::string_view text);
    std::array<std::string_view, searched> first_;
    std::array<std::uint64_t, searched> packed_;
    std::size_t count_ = 0;
    std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace jinja
