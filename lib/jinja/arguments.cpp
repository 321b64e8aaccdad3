#include "lib/jinja/arguments.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace jinja {

namespace {

// "`name()`" and what follows, built by appending: the same text through operator+ on a
// temporary makes g++ 12 warn about overlapping copies that cannot happen.
std::string quoted_call(std::string_view function, std::string_view rest) {
    return std::string("`").append(function).append("()`").append(rest);
}

}  // namespace

void Arguments::push_keyword(std::string name, Value v) {
    keywords_.emplace_back(std::move(name), std::move(v));
    used_.push_back(false);
}

std::optional<Value> Arguments::optional(std::size_t i) const {
    if (i >= positional_.size()) return std::nullopt;
    const Value& v = positional_[i];
    if (v.is_none() || v.is_undefined()) return std::nullopt;
    return v;
}

std::optional<Value> Arguments::take(std::string_view name) {
    for (std::size_t i = 0; i < keywords_.size(); ++i) {
        if (keywords_[i].first == name) {
            used_[i] = true;
            return keywords_[i].second;
        }
    }
    return std::nullopt;
}

void Arguments::take_all() { used_.assign(keywords_.size(), true); }

Result<void> Arguments::check_keywords_used() const {
    for (std::size_t i = 0; i < keywords_.size(); ++i) {
        if (!used_[i])
            return fail(ErrorKind::too_many_arguments,
                        "unknown keyword argument '" + keywords_[i].first + "'");
    }
    return {};
}

Result<void> Arguments::check_count(std::size_t min, std::size_t max, std::string_view function) const {
    if (positional_.size() < min)
        return fail(ErrorKind::missing_argument, quoted_call(function, " is missing an argument"));
    if (positional_.size() > max)
        return fail(ErrorKind::too_many_arguments, quoted_call(function, " got too many arguments"));
    return {};
}

namespace {

std::unexpected<Error> cannot_convert(const Value& v, std::string_view to) {
    return fail(ErrorKind::bad_conversion,
                "cannot convert " + std::string(v.kind_name()) + " to " + std::string(to));
}

Result<Int> whole_number(const Value& v, std::string_view to) {
    if (v.is_integer()) return v.as_integer();
    if (v.is_float()) {
        double f = v.as_float();
        if (std::isfinite(f) && std::trunc(f) == f && std::fabs(f) < 1.7e38) return static_cast<Int>(f);
    }
    return cannot_convert(v, to);
}

template <typename T>
Result<T> ranged(const Value& v, std::string_view to) {
    auto i = whole_number(v, to);
    if (!i) return std::unexpected(i.error());
    if (*i < static_cast<Int>(std::numeric_limits<T>::min()) ||
        *i > static_cast<Int>(std::numeric_limits<T>::max()))
        return fail(ErrorKind::bad_conversion, "number out of range for " + std::string(to));
    return static_cast<T>(*i);
}

}  // namespace

Result<std::int64_t> to_i64(const Value& v) { return ranged<std::int64_t>(v, "a 64-bit integer"); }
Result<std::uint64_t> to_u64(const Value& v) {
    return ranged<std::uint64_t>(v, "an unsigned 64-bit integer");
}
Result<std::int32_t> to_i32(const Value& v) { return ranged<std::int32_t>(v, "a 32-bit integer"); }
Result<std::uint32_t> to_u32(const Value& v) {
    return ranged<std::uint32_t>(v, "an unsigned 32-bit integer");
}
Result<Int> to_int(const Value& v) { return whole_number(v, "an integer"); }

Result<bool> to_bool(const Value& v) {
    if (v.is_bool()) return v.as_bool();
    if (v.is_none() || v.is_undefined()) return false;
    return cannot_convert(v, "a boolean");
}

Result<std::string> to_text(const Value& v) {
    if (v.is_undefined()) return std::string();
    return text_of(v);
}

}  // namespace jinja
