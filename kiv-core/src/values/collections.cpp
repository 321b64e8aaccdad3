/*
 * Gives templates lists and dicts that they can change in place. `list_function` and
 * `dict_function` gather their input through `iterate_value` or `gathered_entries` and wrap it in
 * a shared `MutableList` or `MutableDict`, whose methods are then picked by name in `call_method`.
 * Reads and changes of the contents run under the object's own lock, while iteration gets a copy.
 * Rendering goes through a depth count that lists and dicts share within a thread.
 * `mutable_unknown_method` deals with method names on values that have no such method, and
 * explains to the template author when a fixed list or map was meant to change.
 */
#include "kiv-core/src/values/collections.h"

#include <algorithm>

#include <fmt/format.h>

#include "lib/jinja/state.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

using jinja::Value;
using Lock = std::lock_guard<std::recursive_mutex>;

// A list or dict that holds itself would render without end; past this depth the render fails.
constexpr int max_render_depth = 64;
// Counts the lists and dicts now being rendered on this thread, nested in each other. It is per
// thread, so renders running side by side don't add to each other's depth, and it is shared by
// both types, so a list that reaches itself through a dict is caught too.
thread_local int render_depth = 0;

// Ties one level of depth to a scope, so the count goes back down on every way out of a render,
// the failing one included.
class DepthGuard {
  public:
    DepthGuard() { ++render_depth; }
    ~DepthGuard() { --render_depth; }
    // The guard has already counted its own level, so 64 nested containers still render and the
    // 65th fails.
    bool too_deep() const { return render_depth > max_render_depth; }
};

// Both `render` methods must come through here: an item that is itself a list or dict gets back to
// this function through its own `render`, which is what makes the count grow.
jinja::Result<void> render_guarded(const jinja::Object& object, std::string& out) {
    DepthGuard guard;
    if (guard.too_deep()) {
        // The limit measures depth and doesn't look for a real cycle, so a plain nesting of more
        // than 64 levels ends with the same message.
        return jinja::fail(jinja::ErrorKind::write_failure,
                           "a list or dict that contains itself can't be rendered");
    }
    return jinja::render_by_kind(object, out);
}

// Only integers and floats can be an index. The kind is tested before the conversion, so a key of
// another kind gives nothing even if `to_i64` could convert it. A number that `to_i64` refuses
// gives nothing as well, which the caller treats as a missing item and not as an error.
std::optional<std::int64_t> index_of(const Value& v) {
    if (!v.is_integer() && !v.is_float()) return std::nullopt;
    auto i = jinja::to_i64(v);
    if (!i) return std::nullopt;
    return *i;
}

// Cuts the text at character ends and not at bytes: "aé" is three bytes in UTF-8 and gives two
// items, bytes 0 to 1 and bytes 1 to 3. The loop moves on only because each end lies past its
// start.
std::vector<Value> characters(const std::string& text) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = ::text::utf8_character_end(text, i);
        out.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// Values hold objects as pointers to const, so the methods that change a list are const and work
// on mutable members.
Value list_value(std::vector<Value> items) {
    return Value(std::shared_ptr<const jinja::Object>(std::make_shared<const MutableList>(std::move(items))));
}

// Takes the entries as they are, without looking for equal keys. Callers must pass keys that
// differ, as `gathered_entries` and an existing dict's entries do.
Value dict_value(std::vector<MutableDict::Entry> entries) {
    return Value(
        std::shared_ptr<const jinja::Object>(std::make_shared<const MutableDict>(std::move(entries))));
}

// The keyword pairs of a call, their names as string keys, in call order.
std::vector<MutableDict::Entry> entries_from_kwargs(jinja::Arguments& args) {
    std::vector<MutableDict::Entry> out;
    for (const auto& [name, value] : args.keywords()) out.emplace_back(Value(name), value);
    // The pairs are copied out first; only then are the arguments marked as taken.
    args.take_all();
    return out;
}

// The mapping (if any) and then the keyword pairs, each stored as set_entry would: a later equal
// key replaces the value and keeps its place.
jinja::Result<std::vector<MutableDict::Entry>> gathered_entries(jinja::Arguments& args) {
    std::vector<MutableDict::Entry> out;
    // A linear search per entry, since keys are compared with `jinja::equal` and not hashed. With
    // `{'a': 1, 'b': 2}` and the keyword `a=3`, the stored 1 becomes 3 and `a` stays ahead of `b`.
    const auto store = [&out](MutableDict::Entry entry) {
        for (auto& existing : out) {
            if (jinja::equal(existing.first, entry.first)) {
                existing.second = std::move(entry.second);
                return;
            }
        }
        out.push_back(std::move(entry));
    };
    if (auto mapping = args.optional(0)) {
        auto entries = entries_from_mapping(*mapping);
        if (!entries) return std::unexpected(entries.error());
        for (auto& e : *entries) store(std::move(e));
    }
    // Keywords go in after the mapping, so they win over an equal key in it.
    for (auto& e : entries_from_kwargs(args)) store(std::move(e));
    return out;
}

// Gives the position of the first equal item; later equal ones are not looked at.
std::optional<std::size_t> find_equal(const std::vector<Value>& items, const Value& value) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (jinja::equal(items[i], value)) return i;
    }
    return std::nullopt;
}

}  // namespace

// --- iteration --------------------------------------------------------------------------------

jinja::Result<std::vector<Value>> iterate_value(const Value& value) {
    if (value.is_none() || value.is_undefined()) return std::vector<Value>{};
    if (value.is_list()) return value.as_list();
    if (value.is_string()) return characters(value.as_string());
    // Iterating a map gives its keys alone, without the values.
    if (value.is_map()) {
        std::vector<Value> keys;
        for (const auto& [key, v] : value.as_map().entries()) keys.push_back(key);
        return keys;
    }
    if (value.is_object()) {
        const jinja::Object& object = *value.as_object();
        jinja::Enumeration e = object.enumerate();
        // An object that can't be enumerated drops through to the error at the end. For a
        // `MutableList` or `MutableDict` the enumeration is a snapshot, so its lock is free again
        // before the items are read here.
        if (e.form != jinja::Enumeration::Form::not_enumerable)
            return jinja::enumerated_values(object, std::move(e));
    }
    return jinja::fail(jinja::ErrorKind::not_iterable, fmt::format("{} is not iterable", value.kind_name()));
}

jinja::Result<std::vector<MutableDict::Entry>> entries_from_mapping(const Value& value) {
    std::vector<MutableDict::Entry> out;
    if (value.is_map()) return value.as_map().entries();
    // An object counts as a mapping by the kind it reports, which is how a `MutableDict` gets in
    // here.
    if (value.is_object() && value.as_object()->repr() == jinja::ObjectKind::map) {
        const jinja::Object& object = *value.as_object();
        for (const Value& key : jinja::enumerated_values(object, object.enumerate())) {
            // The keys and each value are fetched in separate calls, so a `MutableDict` may lose a
            // key to another thread in between. Such a key stays in the result with an undefined
            // value.
            out.emplace_back(key, object.get_value(key).value_or(Value::undefined()));
        }
        return out;
    }
    return jinja::fail(jinja::ErrorKind::invalid_operation,
                       fmt::format("expected a mapping, got {}", value.kind_name()));
}

// --- MutableList ------------------------------------------------------------------------------

std::vector<Value> MutableList::snapshot() const {
    Lock lock(lock_);
    return items_;
}

std::optional<Value> MutableList::get_value(const Value& key) const {
    const auto i = index_of(key);
    if (!i) return std::nullopt;
    Lock lock(lock_);
    const auto size = static_cast<std::int64_t>(items_.size());
    // A negative index counts from the end: with three items, -1 becomes 2, while -4 becomes -1
    // and is treated as missing. Adding the size to a negative number can't overflow.
    const std::int64_t at = *i < 0 ? *i + size : *i;
    if (at < 0 || at >= size) return std::nullopt;
    return items_[static_cast<std::size_t>(at)];
}

// The loop runs over a copy, so a template may append to or remove from the list inside a `for`
// over it without changing the items that the loop visits.
jinja::Enumeration MutableList::enumerate() const { return jinja::Enumeration::snapshot(snapshot()); }

std::optional<std::size_t> MutableList::length() const {
    Lock lock(lock_);
    return items_.size();
}

jinja::Result<void> MutableList::render(std::string& out) const { return render_guarded(*this, out); }

// There is no way to report an error from here, so a failed render is dropped and the closing
// bracket is written all the same.
void MutableList::debug_text(std::string& out) const {
    out += "MutableList(";
    (void)render(out);
    out += ")";
}

// Runs a list method chosen by name. `extend` comes before the lock is taken; all the other names
// run under it from the check of their arguments to the result, so that no other thread sees a
// half-done change. Methods that only change the list return none.
jinja::Result<Value> MutableList::call_method(jinja::State&, std::string_view name,
                                              jinja::Arguments& args) const {
    const bool no_keywords = args.keywords().empty();
    const auto takes_none = [&](std::string_view text) -> jinja::Result<void> {
        if (!args.empty()) return jinja::fail(jinja::ErrorKind::invalid_operation, std::string(text));
        return {};
    };
    // The argument is read into a separate vector while this list's lock is not held. Two threads
    // that extend two lists by each other therefore can't wait for each other in a circle, and
    // extending a list by itself works, since the items inserted come from the copy and not from
    // the vector that grows. If the argument isn't iterable, the list stays as it was.
    if (name == "extend") {
        if (args.size() != 1 || !no_keywords)
            return jinja::fail(jinja::ErrorKind::invalid_operation, "`extend()` takes one list");
        auto gathered = iterate_value(args[0]);
        if (!gathered) return std::unexpected(gathered.error());
        Lock lock(lock_);
        items_.insert(items_.end(), gathered->begin(), gathered->end());
        return Value::none();
    }
    Lock lock(lock_);
    if (name == "append") {
        if (args.size() != 1 || !no_keywords)
            return jinja::fail(jinja::ErrorKind::invalid_operation, "`append()` takes one value");
        items_.push_back(args[0]);
        return Value::none();
    }
    if (name == "insert") {
        if (args.size() != 2 || !no_keywords || !args[0].is_integer()) {
            return jinja::fail(jinja::ErrorKind::invalid_operation, "`insert()` takes an index and a value");
        }
        const auto size = static_cast<jinja::Int>(items_.size());
        jinja::Int at = args[0].as_integer();
        // An index out of range is moved to the nearest end and doesn't fail. With three items, -1
        // becomes 2 and inserts before the last one, -5 becomes 0, and 9 becomes 3, which appends.
        if (at < 0) at = std::max<jinja::Int>(at + size, 0);
        if (at > size) at = size;
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), args[1]);
        return Value::none();
    }
    if (name == "pop") {
        const auto index = args.optional(0);
        if (args.size() > 1 || !no_keywords || (index && !index->is_integer())) {
            return jinja::fail(jinja::ErrorKind::invalid_operation, "`pop()` takes an optional index");
        }
        const auto size = static_cast<jinja::Int>(items_.size());
        // Without an index the last item goes. On an empty list that gives -1, which the check
        // below turns into the error. Unlike `insert`, an index out of range is not moved to an
        // end: with three items, -4 becomes -1 and fails.
        jinja::Int at = index ? index->as_integer() : size - 1;
        if (at < 0) at += size;
        if (size == 0 || at < 0 || at >= size)
            return jinja::fail(jinja::ErrorKind::invalid_operation,
                               "`pop()` from an empty list or an index out of range");
        // The value has to be taken out before `erase` shifts the later items over its place.
        Value removed = items_[static_cast<std::size_t>(at)];
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
        return removed;
    }
    // These three share one check of the arguments, and `remove` and `index` also share the
    // search. A missing value is an error for those two, while `count` just gives 0.
    if (name == "remove" || name == "index" || name == "count") {
        if (args.size() != 1 || !no_keywords)
            return jinja::fail(jinja::ErrorKind::invalid_operation,
                               fmt::format("`{}()` takes one value", name));
        if (name == "count") {
            return Value(std::count_if(items_.begin(), items_.end(),
                                       [&](const Value& v) { return jinja::equal(v, args[0]); }));
        }
        const auto at = find_equal(items_, args[0]);
        if (!at)
            return jinja::fail(jinja::ErrorKind::invalid_operation,
                               fmt::format("`{}()`: the value is not in the list", name));
        if (name == "index") return Value(*at);
        // Only the first equal item goes; later ones stay.
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*at));
        return Value::none();
    }
    if (name == "clear") {
        if (auto ok = takes_none("`clear()` takes no arguments"); !ok) return std::unexpected(ok.error());
        items_.clear();
        return Value::none();
    }
    if (name == "reverse") {
        if (auto ok = takes_none("`reverse()` takes no arguments"); !ok) return std::unexpected(ok.error());
        std::reverse(items_.begin(), items_.end());
        return Value::none();
    }
    if (name == "sort") {
        if (args.size() != 0)
            return jinja::fail(jinja::ErrorKind::invalid_operation, "`sort()` takes only `reverse=`");
        // Unknown keywords are refused here, before `reverse` is taken and before any sorting, so
        // a mistyped option leaves the list untouched.
        for (const auto& [key, value] : args.keywords()) {
            if (key != "reverse")
                return jinja::fail(jinja::ErrorKind::invalid_operation,
                                   fmt::format("unknown keyword argument '{}'", key));
        }
        const auto reverse_value = args.take("reverse");
        bool reverse = false;
        if (reverse_value) {
            auto r = jinja::to_bool(*reverse_value);
            if (!r) return std::unexpected(r.error());
            reverse = *r;
        }
        // Values that do not order (a number and a string) fail the sort and leave the list as it was.
        std::vector<Value> sorted = items_;
        // The comparison passed to `stable_sort` can only answer yes or no, so the first error is
        // kept here. From then on each comparison returns false at once, and the order reached by
        // then is thrown away with the copy.
        std::optional<jinja::Error> failure;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Value& a, const Value& b) {
            if (failure) return false;
            auto c = jinja::order(a, b);
            if (!c) {
                failure = std::move(c.error());
                return false;
            }
            return *c < 0;
        });
        if (failure) return std::unexpected(std::move(*failure));
        // The whole sorted result is turned round, so items that compare equal come out in the
        // opposite of their former order when `reverse` is set.
        if (reverse) std::reverse(sorted.begin(), sorted.end());
        items_ = std::move(sorted);
        return Value::none();
    }
    if (name == "copy") {
        if (auto ok = takes_none("`copy()` takes no arguments"); !ok) return std::unexpected(ok.error());
        // The new list has its own vector and lock: appending to either one doesn't change the
        // other.
        return list_value(items_);
    }
    // Its own error kind lets the caller tell an unknown name from a known method that was called
    // wrongly.
    return jinja::fail(jinja::ErrorKind::unknown_method);
}

// --- MutableDict ------------------------------------------------------------------------------

std::vector<MutableDict::Entry> MutableDict::snapshot() const {
    Lock lock(lock_);
    return entries_;
}

// Takes no lock itself, so the caller must hold it. The search before the append is what keeps
// keys unique; a replaced value keeps the place and the key object of the first entry.
void MutableDict::set_entry(Value key, Value value) const {
    for (auto& entry : entries_) {
        if (jinja::equal(entry.first, key)) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

std::optional<Value> MutableDict::get_value(const Value& key) const {
    Lock lock(lock_);
    for (const auto& entry : entries_) {
        if (jinja::equal(entry.first, key)) return entry.second;
    }
    // Nothing means that the key is absent, which differs from a key whose stored value is none.
    return std::nullopt;
}

// Hands out the keys alone, copied under the lock, so a loop over the dict isn't disturbed by
// changes made in its body.
jinja::Enumeration MutableDict::enumerate() const {
    Lock lock(lock_);
    std::vector<Value> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return jinja::Enumeration::snapshot(std::move(keys));
}

std::optional<std::size_t> MutableDict::length() const {
    Lock lock(lock_);
    return entries_.size();
}

jinja::Result<void> MutableDict::render(std::string& out) const { return render_guarded(*this, out); }

void MutableDict::debug_text(std::string& out) const {
    out += "MutableDict(";
    (void)render(out);
    out += ")";
}

jinja::Result<Value> MutableDict::call_method(jinja::State&, std::string_view name,
                                              jinja::Arguments& args) const {
    const bool no_keywords = args.keywords().empty();
    // As with `extend` on lists, the input is gathered in full before the lock is taken. A bad
    // argument thus leaves the dict unchanged, and `d.update(d)` reads from a copy. Keywords are
    // not refused here, because they are entries themselves.
    if (name == "update") {
        if (args.size() > 1)
            return jinja::fail(jinja::ErrorKind::invalid_operation,
                               "`update()` takes a mapping and/or `key=value` pairs");
        auto gathered = gathered_entries(args);
        if (!gathered) return std::unexpected(gathered.error());
        Lock lock(lock_);
        for (auto& [key, value] : *gathered) set_entry(std::move(key), std::move(value));
        return Value::none();
    }
    Lock lock(lock_);
    const auto find = [&](const Value& key) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (jinja::equal(entries_[i].first, key)) return i;
        }
        return std::nullopt;
    };
    // Three methods with the same arguments that differ when the key is missing: `get` returns the
    // default or none and stores nothing, `setdefault` stores that value and returns it, and `pop`
    // returns the default or, without one, fails.
    if (name == "setdefault" || name == "pop" || name == "get") {
        if (args.size() < 1 || args.size() > 2 || !no_keywords) {
            return jinja::fail(jinja::ErrorKind::invalid_operation,
                               fmt::format("`{}()` takes a key and an optional default", name));
        }
        const auto fallback = args.optional(1);
        const auto at = find(args[0]);
        if (name == "get") return at ? entries_[*at].second : fallback.value_or(Value::none());
        if (name == "setdefault") {
            if (at) return entries_[*at].second;
            // Appending directly keeps the keys unique, because the search above found no equal
            // key under the same lock.
            entries_.emplace_back(args[0], fallback.value_or(Value::none()));
            return entries_.back().second;
        }
        if (!at) {
            if (fallback) return *fallback;
            return jinja::fail(jinja::ErrorKind::invalid_operation, "`pop()`: no key with that value");
        }
        Value removed = entries_[*at].second;
        // Erasing from the vector keeps the remaining entries in the order in which they were
        // added.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
        return removed;
    }
    if (name == "keys" || name == "values" || name == "items") {
        // Arguments are taken unread, so surplus ones raise no error in this branch.
        args.take_all();
        // The result is an ordinary list built from the present entries, not a view: later changes
        // to the dict don't show in it. For a dict with `a` = 1 and `b` = 2, `items` gives `[[a,
        // 1], [b, 2]]`.
        jinja::List out;
        for (const auto& [key, value] : entries_) {
            if (name == "keys")
                out.push_back(key);
            else if (name == "values")
                out.push_back(value);
            else
                out.push_back(Value(jinja::List{key, value}));
        }
        return Value(std::move(out));
    }
    if (name == "copy" || name == "clear") {
        if (!args.empty())
            return jinja::fail(jinja::ErrorKind::invalid_operation,
                               fmt::format("`{}()` takes no arguments", name));
        if (name == "copy") return dict_value(entries_);
        entries_.clear();
        return Value::none();
    }
    return jinja::fail(jinja::ErrorKind::unknown_method);
}

// --- functions --------------------------------------------------------------------------------

jinja::Result<Value> list_function(jinja::Arguments& args) {
    if (auto ok = args.check_count(0, 1, "list"); !ok) return std::unexpected(ok.error());
    if (auto ok = args.check_keywords_used(); !ok) return std::unexpected(ok.error());
    // `list()` without an argument goes through the none case of `iterate_value` and so starts
    // empty. `list("ab")` gives two one-character items, and a mapping gives its keys.
    auto items = iterate_value(args.size() == 1 ? args[0] : Value::none());
    if (!items) return std::unexpected(items.error());
    return list_value(std::move(*items));
}

// Keywords are not checked for leftovers as `list_function` does, because each of them becomes an
// entry: `dict({'a': 1}, a=2, b=3)` holds `a` = 2 and `b` = 3.
jinja::Result<Value> dict_function(jinja::Arguments& args) {
    if (auto ok = args.check_count(0, 1, "dict"); !ok) return std::unexpected(ok.error());
    auto entries = gathered_entries(args);
    if (!entries) return std::unexpected(entries.error());
    return dict_value(std::move(*entries));
}

jinja::Result<Value> mutable_unknown_method(jinja::State& state, const Value& receiver, std::string_view name,
                                            jinja::Arguments& args) {
    // The names that change a `MutableList` or `MutableDict`. Reading methods such as `get`,
    // `keys` or `count` are left out so that they reach the engine's own methods. A new changing
    // method needs its name here too, or fixed values won't give the hint for it.
    static constexpr std::string_view changing[] = {"append", "extend",  "insert", "pop",    "remove",
                                                    "clear",  "reverse", "sort",   "update", "setdefault"};
    const bool changes = std::find(std::begin(changing), std::end(changing), name) != std::end(changing);
    const std::string_view kind = receiver.kind_name();
    // The names of both types are tested together, so `update` on a fixed list gives this hint as
    // well. In the message, doubled braces are how `fmt` writes a single one: `{{%` prints as
    // `{%`.
    if (changes && kind == "sequence") {
        return jinja::fail(
            jinja::ErrorKind::invalid_operation,
            fmt::format("`{}()` needs a list or dict made with `list()` / `dict()`, but this is a list that "
                        "can't change (a `[]` "
                        "or `{{}}` literal, or a `var()` value). Write `{{% set items = list() %}}`, or "
                        "`list()` with the values "
                        "to start from",
                        name));
    }
    if (changes && kind == "map") {
        return jinja::fail(
            jinja::ErrorKind::invalid_operation,
            fmt::format("`{}()` needs a list or dict made with `list()` / `dict()`, but this is a mapping "
                        "that can't change (a "
                        "`[]` or `{{}}` literal, or a `var()` value). Write `{{% set items = dict() %}}`, or "
                        "`dict()` with the "
                        "values to start from",
                        name));
    }
    return jinja::call_builtin_method(state, receiver, name, args);
}

}  // namespace kiv
