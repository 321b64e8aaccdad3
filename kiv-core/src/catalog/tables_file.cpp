#include "kiv-core/src/catalog/tables_file.h"

// The request is read with nlohmann's SAX parser, which gives events but no positions: the
// input iterator counts the bytes the parser has taken, and a fault is placed there. When the
// project's strict JSON reader is on main, this file is the one place to move onto it.

#include <array>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/json_read.h"
#include "lib/base/mismatch.h"

namespace kiv {

namespace {

constexpr std::array<std::string_view, 2> request_fields = {"tables", "schemas"};
constexpr std::string_view request_struct = "struct Request";

// A byte iterator that counts how far the parser has read.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    std::size_t* taken = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        ++*taken;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
};

class RequestReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    RequestReader(std::string_view text, const std::size_t& taken) : text_(text), taken_(taken) {}

    Request request;
    std::optional<std::string> fault;

    bool null() override { return scalar(Json(nullptr), false); }
    bool boolean(bool value) override { return scalar(Json(value), false); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value), true); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value), true); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value), true); }
    bool string(string_t& value) override { return scalar(Json(value), false); }
    bool binary(binary_t&) override { return fail("binary data is not JSON", false); }

    bool start_object(std::size_t) override {
        if (place_ == Place::top) {
            place_ = Place::record;
            return true;
        }
        if (place_ == Place::sequence && !next_sequence_element()) return false;
        return fail(mismatch("map"), false);
    }
    bool key(string_t& key) override {
        const auto found = std::ranges::find(request_fields, key);
        if (found == request_fields.end())
            return fail(base::unknown_field_text(key, base::one_of_text(request_fields)), false);
        const auto index = static_cast<std::size_t>(found - request_fields.begin());
        if (seen_[index]) return fail(base::duplicate_field_text(key), false);
        seen_[index] = true;
        list_ = index == 0 ? &request.tables : &request.schemas;
        place_ = Place::member;
        return true;
    }
    bool end_object() override {
        place_ = Place::done;
        return true;
    }
    bool start_array(std::size_t) override {
        if (place_ == Place::top) {
            place_ = Place::sequence;
            return true;
        }
        if (place_ == Place::sequence && !next_sequence_element()) return false;
        if (place_ == Place::member || place_ == Place::sequence) {
            after_list_ = place_ == Place::member ? Place::record : Place::sequence;
            place_ = Place::list;
            return true;
        }
        return fail(mismatch("sequence"), false);
    }
    bool end_array() override {
        place_ = place_ == Place::list ? after_list_ : Place::done;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // After a whole value only white space may follow.
        if (place_ == Place::done) return fail("trailing characters", false);
        std::string_view what = error.what();
        if (auto cause = what.find(": "); cause != std::string_view::npos) what.remove_prefix(cause + 2);
        return fail(std::string(what), false);
    }

  private:
    enum class Place { top, record, member, sequence, list, done };

    bool scalar(const Json& value, bool number) {
        if (place_ == Place::list && value.is_string()) {
            list_->push_back(value.get<std::string>());
            return true;
        }
        if (place_ == Place::sequence && !next_sequence_element()) return false;
        return fail(base::invalid_type_text(describe_json_value(value), expected()), number);
    }

    // The two lists of the array form, in order; a third element is one too many.
    bool next_sequence_element() {
        if (sequence_elements_ == request_fields.size())
            return fail(base::invalid_length_text(sequence_elements_ + 1, "struct Request with 2 elements"),
                        false);
        list_ = sequence_elements_++ == 0 ? &request.tables : &request.schemas;
        return true;
    }

    std::string_view expected() const {
        if (place_ == Place::top) return request_struct;
        return place_ == Place::list ? "a string" : "a sequence";
    }
    std::string mismatch(std::string_view found) const { return base::invalid_type_text(found, expected()); }

    // The fault at the byte read last; a number is read one byte past its end, unless it ends the text.
    bool fail(std::string description, bool number) {
        std::size_t at = taken_;
        if (number && at > 0 && at <= text_.size() && !number_byte(text_[at - 1])) --at;
        const std::string_view read = text_.substr(0, at);
        const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(read, '\n'));
        const std::size_t line_start = read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
        fault =
            description + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
        return false;
    }
    static bool number_byte(char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }

    std::string_view text_;
    const std::size_t& taken_;
    Place place_ = Place::top;
    Place after_list_ = Place::record;
    std::vector<std::string>* list_ = nullptr;
    std::array<bool, 2> seen_{};
    std::size_t sequence_elements_ = 0;
};

}  // namespace

base::Result<Request> read_tables_file(std::string_view text) {
    std::size_t taken = 0;
    RequestReader reader(text, taken);
    CountingIterator first{text.data(), &taken};
    CountingIterator last{text.data() + text.size(), &taken};
    if (!nlohmann::json::sax_parse(first, last, &reader) || reader.fault)
        return base::fail(reader.fault.value_or("the request could not be read"));
    return std::move(reader.request);
}

}  // namespace kiv
