#pragma once
// The JSON texts that documents and digests are made of: the masked, indented text of a file,
// the key-sorted (canonical) form of a value and its compact text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

// Every registered secret masked (while masking is on), two blanks per level, ": " after each
// key, one final line feed.
std::string pretty_json_text(nlohmann::ordered_json value);

// The text pretty_json_text gives for an object, made one member at a time, so that a large
// document needn't be held as one tree. `depth` is how deep the object stands in the document.
class PrettyObjectText {
  public:
    explicit PrettyObjectText(std::size_t depth = 0) : depth_(depth) {}
    // The member, masked, after those before it; keys come in the order they are to stand in.
    void member(const std::string& key, nlohmann::ordered_json value);
    // A member whose value is the text of an object one level deeper.
    void member_text(const std::string& key, std::string_view value_text);
    // The object's text, without a final line feed.
    std::string finish() &&;

  private:
    void begin_member(const std::string& key);

    std::size_t depth_;
    std::string text_;
};

// Appends a member whose key the object doesn't hold yet, without looking the key up.
void append_unique_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);

// Makes room for `count` members. The keys of an object are const, so each time it grows while
// members are appended every key is copied again.
void reserve_members(nlohmann::ordered_json& object, std::size_t count);

// Sets the member only when there is a value, so that an absent one stays absent.
void put_if(nlohmann::ordered_json& object, const char* key, const std::optional<std::string>& value);

// Every object's entries sorted by key in byte order, at every depth; arrays keep their order.
nlohmann::ordered_json canonical_json(nlohmann::ordered_json value);

// The canonical form of a copy, without any white space: equal values give equal texts.
std::string canonical_json_text(const nlohmann::ordered_json& value);

}  // namespace kiv
