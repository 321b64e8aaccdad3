// The engine's methods of its own strings, lists and maps, and printf-style formatting.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lib/jinja/builtins.h"
#include "lib/jinja/object.h"

namespace jinja {
namespace {

std::unexpected<Error> unknown() { return fail(ErrorKind::unknown_method); }

std::string text_arg(Params& p, std::size_t i, std::string_view name) {
    if (i >= p.size())
        p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` is missing an argument",
                   p.line);
    const Value& v = p.in.need(p.at(i), p.line);
    if (!v.is_string())
        p.in.raise(ErrorKind::bad_conversion, "`" + std::string(name) + "()` expects a string", p.line);
    return v.as_string();
}

List split(Params& p, const std::string& s, bool from_right) {
    Value sep_v = p.get(0, "sep", Value::none());
    Value max_v = p.get(1, "maxsplit", Value(-1));
    p.done(2);
    Int max = to_int(max_v).value_or(-1);
    List out;
    if (sep_v.is_none() || sep_v.is_undefined()) {
        std::vector<std::pair<std::size_t, std::size_t>> words;
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && is_space_char(s[i])) ++i;
            if (i >= s.size()) break;
            std::size_t j = i;
            while (j < s.size() && !is_space_char(s[j])) ++j;
            words.emplace_back(i, j);
            i = j;
        }
        if (max >= 0 && static_cast<Int>(words.size()) > max + 1) {
            if (!from_right) {
                for (Int k = 0; k < max; ++k)
                    out.emplace_back(s.substr(words[k].first, words[k].second - words[k].first));
                out.emplace_back(std::string(
                    strip(std::string_view(s).substr(words[static_cast<std::size_t>(max)].first))));
            } else {
                std::size_t first = words.size() - static_cast<std::size_t>(max);
                out.emplace_back(std::string(strip(std::string_view(s).substr(0, words[first - 1].second))));
                for (std::size_t k = first; k < words.size(); ++k)
                    out.emplace_back(s.substr(words[k].first, words[k].second - words[k].first));
            }
            return out;
        }
        for (auto [a, b] : words) out.emplace_back(s.substr(a, b - a));
        return out;
    }
    std::string sep = p.in.text(sep_v, p.line);
    if (sep.empty()) p.in.raise(ErrorKind::invalid_operation, "empty separator", p.line);
    std::vector<std::string> parts;
    if (!from_right) {
        std::size_t pos = 0;
        Int done = 0;
        while (max < 0 || done < max) {
            std::size_t hit = s.find(sep, pos);
            if (hit == std::string::npos) break;
            parts.push_back(s.substr(pos, hit - pos));
            pos = hit + sep.size();
            ++done;
        }
        parts.push_back(s.substr(pos));
    } else {
        std::size_t end = s.size();
        Int done = 0;
        while (max < 0 || done < max) {
            if (end < sep.size()) break;
            std::size_t hit = s.rfind(sep, end - sep.size());
            if (hit == std::string::npos) break;
            parts.insert(parts.begin(), s.substr(hit + sep.size(), end - hit - sep.size()));
            end = hit;
            ++done;
        }
        parts.insert(parts.begin(), s.substr(0, end));
    }
    for (auto& part : parts) out.emplace_back(std::move(part));
    return out;
}

template <typename Pred>
bool all_chars(const std::string& s, Pred pred) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
}

Result<Value> string_method(Params& p, const Value& receiver, std::string_view name) {
    const std::string& s = receiver.as_string();
    auto fixed = [&](std::string r) {
        p.done(0);
        return Result<Value>(Value(std::move(r)));
    };
    if (name == "lower") return fixed(ascii_lower(s));
    if (name == "upper") return fixed(ascii_upper(s));
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
        Value chars_v = p.get(0, "chars", Value::none());
        p.done(1);
        std::string chars =
            chars_v.is_none() || chars_v.is_undefined() ? std::string() : p.in.text(chars_v, p.line);
        std::string_view v = s;
        auto drop = [&](char c) {
            return chars.empty() ? is_space_char(c) : chars.find(c) != std::string::npos;
        };
        if (name != "rstrip")
            while (!v.empty() && drop(v.front())) v.remove_prefix(1);
        if (name != "lstrip")
            while (!v.empty() && drop(v.back())) v.remove_suffix(1);
        return Value(std::string(v));
    }
    if (name == "split") return Value(split(p, s, false));
    if (name == "rsplit") return Value(split(p, s, true));
    if (name == "splitlines") {
        bool keep = p.size() ? p.in.test(p.at(0), p.line) : false;
        if (auto k = p.args().take("keepends")) keep = p.in.test(*k, p.line);
        p.done(1);
        List out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\n' && s[i] != '\r') continue;
            std::size_t end = i;
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            out.emplace_back(s.substr(start, (keep ? i + 1 : end) - start));
            start = i + 1;
        }
        if (start < s.size()) out.emplace_back(s.substr(start));
        return Value(std::move(out));
    }
    if (name == "replace") {
        std::string old = text_arg(p, 0, name), repl = text_arg(p, 1, name);
        Int count = p.size() > 2 ? to_int(p.at(2)).value_or(-1) : -1;
        p.done(3);
        return Value(replace_text(s, old, repl, count));
    }
    if (name == "startswith" || name == "endswith") {
        if (p.size() == 0)
            p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` takes a prefix", p.line);
        List options = p.at(0).is_list() ? p.at(0).as_list() : List{p.at(0)};
        p.done(1);
        for (const Value& o : options) {
            std::string t = p.in.text(o, p.line);
            if (name == "startswith" ? s.starts_with(t) : s.ends_with(t)) return Value(true);
        }
        return Value(false);
    }
    if (name == "join") {
        if (p.size() != 1) p.in.raise(ErrorKind::missing_argument, "`join()` takes one list", p.line);
        List items = p.in.iterate(p.at(0), p.line);
        p.done(1);
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += s;
            out += p.in.text(items[i], p.line);
        }
        return Value(std::move(out));
    }
    if (name == "find" || name == "count" || name == "index" || name == "rfind") {
        std::string t = text_arg(p, 0, name);
        p.done(1);
        if (name == "count") {
            if (t.empty()) return Value(split_code_points(s).size() + 1);
            Int n = 0;
            for (std::size_t pos = s.find(t); pos != std::string::npos; pos = s.find(t, pos + t.size())) ++n;
            return Value(n);
        }
        std::size_t pos = name == "rfind" ? s.rfind(t) : s.find(t);
        if (pos == std::string::npos) {
            if (name == "index") p.in.raise(ErrorKind::invalid_operation, "substring not found", p.line);
            return Value(-1);
        }
        return Value(pos);
    }
    if (name == "capitalize") {
        std::string r = ascii_lower(s);
        if (!r.empty() && r[0] >= 'a' && r[0] <= 'z') r[0] = static_cast<char>(r[0] - 'a' + 'A');
        return fixed(std::move(r));
    }
    if (name == "title") {
        std::string r = s;
        bool start = true;
        for (char& c : r) {
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter) c = static_cast<char>(start ? std::toupper(c) : std::tolower(c));
            start = !letter;
        }
        return fixed(std::move(r));
    }
    auto test = [&](bool b) {
        p.done(0);
        return Result<Value>(Value(b));
    };
    if (name == "isdigit") return test(all_chars(s, [](unsigned char c) { return std::isdigit(c) != 0; }));
    if (name == "isalpha") return test(all_chars(s, [](unsigned char c) { return std::isalpha(c) != 0; }));
    if (name == "isalnum") return test(all_chars(s, [](unsigned char c) { return std::isalnum(c) != 0; }));
    if (name == "isspace")
        return test(all_chars(s, [](unsigned char c) { return is_space_char(static_cast<char>(c)); }));
    if (name == "islower" || name == "isupper") {
        bool cased = false, ok = true;
        for (unsigned char c : s) {
            if (std::islower(c)) {
                cased = true;
                ok = ok && name == "islower";
            }
            if (std::isupper(c)) {
                cased = true;
                ok = ok && name == "isupper";
            }
        }
        return test(cased && ok);
    }
    if (name == "format") {
        p.args().take_all();
        // str.format with positional `{}` and `{0}` fields.
        std::string out;
        std::size_t auto_index = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '{' && i + 1 < s.size() && s[i + 1] == '{') {
                out += '{';
                ++i;
                continue;
            }
            if (s[i] == '}' && i + 1 < s.size() && s[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            if (s[i] != '{') {
                out += s[i];
                continue;
            }
            std::size_t close = s.find('}', i);
            if (close == std::string::npos)
                p.in.raise(ErrorKind::invalid_operation, "single '{' encountered in format string", p.line);
            std::string field = s.substr(i + 1, close - i - 1);
            Value v;
            if (field.empty()) {
                if (auto_index >= p.size())
                    p.in.raise(ErrorKind::invalid_operation, "format index out of range", p.line);
                v = p.at(auto_index++);
            } else if (std::all_of(field.begin(), field.end(), ::isdigit)) {
                std::size_t k = std::stoul(field);
                if (k >= p.size())
                    p.in.raise(ErrorKind::invalid_operation, "format index out of range", p.line);
                v = p.at(k);
            } else {
                auto it = std::find_if(p.args().keywords().begin(), p.args().keywords().end(),
                                       [&](const auto& kw) { return kw.first == field; });
                if (it == p.args().keywords().end())
                    p.in.raise(ErrorKind::invalid_operation, "no format field '" + field + "'", p.line);
                v = it->second;
            }
            out += p.in.text(v, p.line);
            i = close;
        }
        return Value(std::move(out));
    }
    return unknown();
}

Result<Value> map_method(Params& p, const Map& m, std::string_view name) {
    if (name == "keys" || name == "values" || name == "items") {
        p.done(0);
        List out;
        for (const auto& [k, v] : m.entries()) {
            if (name == "keys")
                out.push_back(k);
            else if (name == "values")
                out.push_back(v);
            else
                out.emplace_back(List{k, v});
        }
        return Value(std::move(out));
    }
    if (name == "get") {
        if (p.size() == 0)
            p.in.raise(ErrorKind::missing_argument, "`get()` takes a key and an optional default", p.line);
        Value fallback = p.get(1, "default", Value::none());
        p.done(2);
        if (const Value* v = m.find(p.in.need(p.at(0), p.line))) return *v;
        return fallback;
    }
    return unknown();
}

Result<Value> list_method(Params& p, const List& l, std::string_view name) {
    if (name == "index" || name == "count") {
        if (p.size() != 1)
            p.in.raise(ErrorKind::missing_argument, "`" + std::string(name) + "()` takes one value", p.line);
        p.done(1);
        const Value& x = p.at(0);
        Int n = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (!equal(l[i], x)) continue;
            if (name == "index") return Value(i);
            ++n;
        }
        if (name == "index")
            p.in.raise(ErrorKind::invalid_operation, "`index()`: the value is not in the list", p.line);
        return Value(n);
    }
    return unknown();
}

}  // namespace

Result<Value> call_builtin_method(State& state, const Value& receiver, std::string_view name,
                                  Arguments& args) {
    if (!receiver.is_string() && !receiver.is_map() && !receiver.is_list()) return unknown();
    Params p(state, args, name);
    try {
        if (receiver.is_string()) return string_method(p, receiver, name);
        if (receiver.is_map()) return map_method(p, receiver.as_map(), name);
        return list_method(p, receiver.as_list(), name);
    } catch (Failure& f) {
        return std::unexpected(std::move(f.error));
    }
}

std::string percent_format(Interp& in, const std::string& format, const List& args, std::uint32_t line) {
    std::string out;
    std::size_t next = 0;
    auto take = [&]() -> const Value& {
        if (next >= args.size())
            in.raise(ErrorKind::invalid_operation, "not enough arguments for format string", line);
        return args[next++];
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        std::string spec = "%";
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            spec += format[j++];
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) spec += format[j++];
        if (j < format.size() && format[j] == '.') {
            spec += format[j++];
            while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
                spec += format[j++];
        }
        if (j >= format.size()) in.raise(ErrorKind::invalid_operation, "incomplete format", line);
        char conv = format[j];
        i = j;
        if (conv == '%') {
            out += '%';
            continue;
        }
        if (spec.size() > 12) in.raise(ErrorKind::invalid_operation, "format field too long", line);
        char buf[512];
        switch (conv) {
            case 's':
            case 'r': {
                std::string t = in.text(take(), line);
                std::snprintf(buf, sizeof buf, (spec + "s").c_str(), t.c_str());
                out += spec == "%" ? t : std::string(buf);
                break;
            }
            case 'd':
            case 'i':
            case 'x':
            case 'X':
            case 'o': {
                const Value& v = in.need(take(), line);
                double d = v.is_bool() ? double(v.as_bool()) : v.is_number() ? v.as_double() : NAN;
                if (std::isnan(d))
                    in.raise(ErrorKind::invalid_operation,
                             "a number is required, not " + std::string(v.kind_name()), line);
                long long n =
                    v.is_integer() ? static_cast<long long>(v.as_integer()) : static_cast<long long>(d);
                std::snprintf(buf, sizeof buf, (spec + "ll" + (conv == 'i' ? 'd' : conv)).c_str(), n);
                out += buf;
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                const Value& v = in.need(take(), line);
                if (!v.is_number() && !v.is_bool())
                    in.raise(ErrorKind::invalid_operation,
                             "must be real number, not " + std::string(v.kind_name()), line);
                double d = v.is_bool() ? double(v.as_bool()) : v.as_double();
                std::snprintf(buf, sizeof buf, (spec + conv).c_str(), d);
                out += buf;
                break;
            }
            default:
                in.raise(ErrorKind::invalid_operation,
                         std::string("unsupported format character '") + conv + "'", line);
        }
    }
    if (next < args.size())
        in.raise(ErrorKind::invalid_operation, "not all arguments converted during string formatting", line);
    return out;
}

}  // namespace jinja
