#pragma once
// Lists and dicts that templates can change, made by list() and dict(). Each keeps its contents
// behind its own lock; iterating works on a snapshot.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/jinja/object.h"

namespace kiv {

class MutableList final : public jinja::Object {
  public:
    explicit MutableList(std::vector<jinja::Value> items = {}) : items_(std::move(items)) {}

    std::vector<jinja::Value> snapshot() const;

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::sequence; }
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Enumeration enumerate() const override;
    std::optional<std::size_t> length() const override;
    jinja::Result<jinja::Value> call_method(jinja::State& state, std::string_view name,
                                            jinja::Arguments& args) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    // Comparisons inside a method can reach this same list again (an item that is the list
    // itself); the lock is recursive so that such a case finishes instead of waiting forever.
    mutable std::recursive_mutex lock_;
    mutable std::vector<jinja::Value> items_;
};

class MutableDict final : public jinja::Object {
  public:
    using Entry = std::pair<jinja::Value, jinja::Value>;

    explicit MutableDict(std::vector<Entry> entries = {}) : entries_(std::move(entries)) {}

    std::vector<Entry> snapshot() const;

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::map; }
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Enumeration enumerate() const override;
    std::optional<std::size_t> length() const override;
    jinja::Result<jinja::Value> call_method(jinja::State& state, std::string_view name,
                                            jinja::Arguments& args) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    void set_entry(jinja::Value key, jinja::Value value) const;

    mutable std::recursive_mutex lock_;
    mutable std::vector<Entry> entries_;
};

// The items that iterating a value yields (list items, map keys, string characters, an object's
// enumeration); none and undefined yield nothing. Else "{} is not iterable".
jinja::Result<std::vector<jinja::Value>> iterate_value(const jinja::Value& value);
// The entries of a value of the map kind, else "expected a mapping, got {}".
jinja::Result<std::vector<MutableDict::Entry>> entries_from_mapping(const jinja::Value& value);

jinja::Result<jinja::Value> list_function(jinja::Arguments& args);
jinja::Result<jinja::Value> dict_function(jinja::Arguments& args);

// The unknown-method callback: changing methods on fixed lists and maps fail with a hint to
// use list() or dict(); everything else goes to the engine's own methods.
jinja::Result<jinja::Value> mutable_unknown_method(jinja::State& state, const jinja::Value& receiver,
                                                   std::string_view name, jinja::Arguments& args);

}  // namespace kiv
