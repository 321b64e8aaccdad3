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
    const Value& read(Interp& in, const Value& item, Value& scratch, std::uint32_t line);

  private:
    struct Step {
        std::string name;
        bool is_index = false;
        Int index = 0;
        std::size_t hint = 0;
    };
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
    Found number(std::string_view text);
    std::size_t size() const { return count_; }

  private:
    // Up to this many texts a search in turn beats hashing.
    static constexpr std::size_t searched = 8;
    std::array<std::string_view, searched> first_;
    std::size_t count_ = 0;
    std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace jinja
