#pragma once
// The answers to a plugin's connection fields, in the order asked: each a text or a whole number.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {

using AnswerValue = std::variant<std::string, std::int64_t>;

struct FieldAnswer {
    std::string name;
    AnswerValue value;

    bool operator==(const FieldAnswer&) const = default;
};

class FieldAnswers {
  public:
    // A name already present keeps its place and takes the new value.
    void insert(std::string name, AnswerValue value) {
        for (FieldAnswer& answer : entries_) {
            if (answer.name == name) {
                answer.value = std::move(value);
                return;
            }
        }
        entries_.push_back({std::move(name), std::move(value)});
    }

    const AnswerValue* find(std::string_view name) const {
        for (const FieldAnswer& answer : entries_)
            if (answer.name == name) return &answer.value;
        return nullptr;
    }

    const std::vector<FieldAnswer>& entries() const { return entries_; }

  private:
    std::vector<FieldAnswer> entries_;
};

}  // namespace kiv
