#pragma once
// The render in progress: scopes, output, undefined handling, limits and error locations.
// Errors inside the engine travel as a thrown Failure and leave the engine as values.

#include <algorithm>
#include <array>
#include <compare>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/jinja/ast.h"
#include "lib/jinja/compiled.h"
#include "lib/jinja/environment.h"

namespace jinja {

class BuiltinFilterCallable;
class BuiltinTest;
class NamespaceObject;

struct Failure {
    Error error;
};

// One scope at run time: the top level of a render, a loop, a macro call, a `with` block. The
// names its compiled scope stores are in slots; a render's context is kept by name.
struct Frame {
    explicit Frame(const Scope* s = nullptr, std::shared_ptr<Frame> p = nullptr)
        : scope(s), parent(std::move(p)) {
        if (scope) slots.resize(scope->names.size());
    }
    struct Slot {
        Value value;
        // A loop's item, read where the loop's list holds it rather than copied in; `value`
        // is then unused.
        const Value* borrowed = nullptr;
        bool bound = false;
        const Value& held() const { return borrowed ? *borrowed : value; }
    };
    const Value* slot(std::uint32_t i) const {
        return i < slots.size() && slots[i].bound ? &slots[i].held() : nullptr;
    }
    void bind(std::uint32_t i, Value v) {
        if (i >= slots.size()) slots.resize(i + 1);
        slots[i].value = std::move(v);
        slots[i].borrowed = nullptr;
        slots[i].bound = true;
    }
    // Binds the slot to an item that outlives it, or that is copied in before it ends
    // (own_borrowed).
    void borrow(std::uint32_t i, const Value& item) {
        slots[i].borrowed = &item;
        slots[i].bound = true;
    }
    // Copies the borrowed items in, for a scope that outlives the list that holds them.
    void own_borrowed() {
        for (Slot& s : slots) {
            if (s.borrowed) s.value = *s.borrowed;
            s.borrowed = nullptr;
        }
    }
    // Unsets the slots from `first` on. Their values are kept until the slot is set again or
    // the scope ends: a loop rebinds the same names at each iteration.
    void unbind_from(std::size_t first) {
        for (std::size_t i = first; i < slots.size(); ++i) {
            slots[i].bound = false;
            slots[i].borrowed = nullptr;
        }
    }
    // The value of a name in this scope or one around it, found by name.
    const Value* find(std::string_view name) const;
    // A context entry.
    void set(std::string_view name, Value v);
    // Calls `f(name, value)` for each name this scope holds.
    template <typename F>
    void each(F f) const {
        for (std::size_t i = 0; i < named_slots(); ++i)
            if (slots[i].bound) f(std::string_view(scope->names[i]), slots[i].held());
        for (const auto& [name, value] : vars) f(std::string_view(name), value);
    }

    // The slots whose names the scope knows.
    std::size_t named_slots() const { return scope ? std::min(slots.size(), scope->names.size()) : 0; }

    const Scope* scope;
    std::shared_ptr<Frame> parent;
    std::vector<Slot> slots;
    std::vector<std::pair<std::string, Value>> vars;
    // A weak handle to it was given out (the scope of a macro, around a loop): it is never
    // reused for another scope, which that handle would then see.
    bool lent = false;
};

class Interp final : public State {
  public:
    Interp(const Environment& env, const Template::Compiled& tmpl, std::shared_ptr<Frame> frame,
           std::string* out);
    // Empties the namespaces the render made and cuts the modules imported with the context
    // from it, which breaks the cycles they may be part of.
    ~Interp() override;
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    // State
    const Environment& environment() const override { return env_; }
    std::string_view template_name() const override { return tmpl_->name; }
    std::uint32_t line() const override { return line_; }
    std::string_view escape_mode() const override { return tmpl_->escape_mode; }
    Undefined undefined_mode() const override { return env_.settings().undefined; }
    Result<std::string> render(const Template& tmpl, const Value& context) override;
    Result<Value> module(std::string_view template_name) override;
    Result<Value> call(const Value& callee, Arguments& args) override;

    // Runs the template's body into the output; the error of a failed render is returned.
    Result<void> run();

    // ---- used by the nodes and the built-ins ----
    bool strict() const { return env_.settings().undefined == Undefined::strict; }
    [[noreturn]] void raise(ErrorKind kind, std::string detail, std::uint32_t line) const;
    [[noreturn]] void raise(Error e, std::uint32_t line) const;
    // Fails on an error value, and on undefined in strict mode.
    const Value& need(const Value& v, std::uint32_t line) const {
        if (v.is_error() || v.is_undefined()) [[unlikely]]
            need_slow(v, line);
        return v;
    }
    void need_slow(const Value& v, std::uint32_t line) const;
    [[noreturn]] void raise_undefined(const Value& v, std::uint32_t line) const;
    Value unwrap(Result<Value> r, std::uint32_t line) const;
    void unwrap(Result<void> r, std::uint32_t line) const;

    // The value a name read finds, or null.
    const Value* find_name(const Name& n) const {
        if (const Value* v = find_nearest(n)) return v;
        return find_name_in_all(n);
    }
    // Most reads find the name in the nearest scope that may store it, which is asked first:
    // its value, or null when it is not set there.
    const Value* find_nearest(const Name& n) const {
        if (n.slots.empty()) return nullptr;
        SlotRef s = n.slots.front();
        const Frame* f = frame_.get();
        for (std::uint32_t i = 0; i < s.hops && f; ++i) f = f->parent.get();
        return f ? f->slot(s.slot) : nullptr;
    }
    // The same, asking every scope that may store the name, then the names kept by name and
    // the globals.
    const Value* find_name_in_all(const Name& n) const;
    const Value* find_global(std::string_view name) const;
    void assign(const Target& target, Value v, std::uint32_t line);
    // `{% set ns.a = ns.a ~ ... %}` done in place; false when `ns.a` is not a text of a namespace.
    bool append_to_namespace(const Set& s);
    // `{% set ns.a = ns.a + x %}` with one lookup of `ns`; false, with nothing done, when `ns.a`
    // is not a value of a namespace (the general steps then tell what is wrong).
    bool accumulate_in_namespace(const Set& s);
    // The text form of what `e` evaluates to, appended to `out`.
    void append_text(std::string& out, const Expr& e, std::uint32_t line);
    // `a op b` of an arithmetic operator.
    Value operate(BinaryOp op, const Value& a, const Value& b, std::uint32_t line);
    // `item in container`.
    bool contains(const Value& container, const Value& item, std::uint32_t line) const;
    bool test(const Value& v, std::uint32_t line) const {
        if (v.is_bool()) return v.as_bool();
        return test_slow(v, line);
    }
    bool test_slow(const Value& v, std::uint32_t line) const;
    // The order of two values; values that do not order fail.
    std::weak_ordering ordered(const Value& a, const Value& b, std::uint32_t line,
                               UndefinedItems undefined = UndefinedItems::equal_each_other) const;
    std::string text(const Value& v, std::uint32_t line) const;
    // The text form without a copy for a string; other values are written into `scratch`.
    const std::string& text(const Value& v, std::string& scratch, std::uint32_t line) const {
        if (v.is_string()) return v.as_string();
        return text_of_other(v, scratch, line);
    }
    const std::string& text_of_other(const Value& v, std::string& scratch, std::uint32_t line) const;
    // The items that iterating the value yields.
    List iterate(const Value& v, std::uint32_t line) const;
    Value get_attr(const Value& object, std::string_view name, std::uint32_t line) const;
    Value get_item(const Value& object, const Value& key, std::uint32_t line) const;
    Value call_value(const Value& callee, Arguments& args, std::uint32_t line);
    Value call_method(const Value& receiver, const std::string& name, Arguments& args, std::uint32_t line);
    // The first steps of a method call: the receiver, the host and the engine's own methods are
    // asked in turn; true, with `result` set, when one of them answered.
    bool answer_method(const Value& receiver, const std::string& name, Arguments& args, std::uint32_t line,
                       Value& result);
    // The last step: the receiver's attribute of that name, which must be callable.
    Value method_attribute(const Value& receiver, const std::string& name, std::uint32_t line) const;
    // The arguments as written, after `first` when given (the filtered or tested value).
    Arguments eval_args(const CallArgs& args, Value* first = nullptr);
    // Keeps the storage of a finished call's arguments for the next call's.
    void recycle(Arguments& args);
    // A built-in filter with plain positional arguments reads its values where they are.
    Value apply_filter(const Filter& f, const Value& input);
    // The filter or test a node names (null when there is none): the built-in bound when
    // compiling, unless the environment registered its own, which are looked up once per render.
    const BoundCallable& filter_of(const Filter& f) {
        return env_.has_own_filters() ? own_filter(f) : f.builtin;
    }
    const BoundCallable& test_of(const Test& t) { return env_.has_own_tests() ? own_test(t) : t.builtin; }
    const BoundCallable& own_filter(const Filter& f);
    const BoundCallable& own_test(const Test& t);

    void write(std::string_view s, std::uint32_t line) {
        written_ += s.size();
        if (written_ > max_output_) [[unlikely]]
            raise_output_limit(line);
        out_->append(s);
    }
    void print(const Value& v, std::uint32_t line) {
        line_ = line;
        if (v.is_string() && plain_output()) {
            write(v.as_string(), line);
            return;
        }
        print_formatted(v, line);
    }
    // `{{ x|f(...) }}` of a built-in filter that writes its text: written straight into the
    // output. False, with nothing done, when the filter is not of that kind.
    bool print_filter(const Filter& f, std::uint32_t line);
    // A chain of text steps (Filter::text_steps) runs when each of its filters is the built-in
    // it was compiled as; the last step appends to `out`, and `safe` tells whether the filtered
    // value was safe text.
    bool text_steps_apply(const Filter& f);
    void run_text_steps(const Filter& f, std::string& out, bool& safe);
    // `{{ a ~ b ~ c }}`: the pieces written straight into the output, when it takes text as it is.
    bool print_concat(const Binary& concat, std::uint32_t line);
    // A printed text goes out as it is: no formatter, no escaping.
    bool plain_output() const { return tmpl_->escape_mode.empty() && !formatted_; }
    void exec_body(const Body& body);
    // Runs a body into a string of its own.
    std::string capture(const Body& body);
    // Runs a body in a child scope.
    void exec_scoped(const Body& body, const Scope& scope);

    // With `into`, the body writes there and the result is undefined; else it is the body's text.
    Value call_macro(const MacroDef& def, const std::shared_ptr<const Template::Compiled>& owner,
                     const std::shared_ptr<Frame>& closure, Arguments& args, std::string* into = nullptr);
    void include(const Include& inc);
    Value import_module(const Value& name, bool with_context, std::uint32_t line);
    std::shared_ptr<const Template> find_template(const Value& name, std::uint32_t line) const;

    void count_iteration(std::uint32_t line) {
        if (++iterations_ > max_iterations_) [[unlikely]]
            raise_iteration_limit(line);
    }
    // The scope of a loop or a macro call, made from one a finished one left if there is one.
    std::shared_ptr<Frame> scope_frame(const Scope& scope, std::shared_ptr<Frame> parent);
    // Keeps a finished loop's or call's scope for the next one, when nothing else holds it.
    void recycle(std::shared_ptr<Frame>&& frame);
    // A loop object of a finished loop that nothing holds, or undefined.
    Value spare_loop();
    void recycle_loop(Value&& loop);
    void track_namespace(const std::shared_ptr<const NamespaceObject>& ns);
    // A module evaluated outside of any render keeps the namespaces it made.
    void hand_namespaces_to(const Value& module);
    // Guards the depth of macro calls, includes and nested renders.
    struct DepthGuard {
        Interp& in;
        DepthGuard(Interp& interp, std::uint32_t line);
        ~DepthGuard() { --in.shared_->depth; }
    };

    std::shared_ptr<Frame>& frame() { return frame_; }
    const Template::Compiled& current() const { return *tmpl_; }
    std::shared_ptr<const Template::Compiled> current_owner() const { return owner_; }
    void set_owner(std::shared_ptr<const Template::Compiled> owner) { owner_ = std::move(owner); }

    enum class Control : std::uint8_t { none, brk, cont };
    Control control = Control::none;
    // The for loop being run, for recursive loops.
    const For* current_loop = nullptr;
    std::size_t loop_depth = 0;

  private:
    friend struct Switch;
    void print_formatted(const Value& v, std::uint32_t line);
    [[noreturn]] void raise_output_limit(std::uint32_t line) const;
    [[noreturn]] void raise_iteration_limit(std::uint32_t line) const;
    // Counts what was appended to the output since it held `before` bytes; past the limit the
    // output is cut back and the render fails.
    void count_written(std::size_t before, std::uint32_t line);
    struct Shared {
        std::size_t depth = 0;
        std::unordered_map<std::string, Value> modules;
        std::vector<std::weak_ptr<const NamespaceObject>> namespaces;
        // The top-level scopes of modules imported with the context, whose outer scope holds
        // the module in turn: cut from it when the render ends.
        std::vector<std::weak_ptr<Frame>> context_modules;
    };

    const Environment& env_;
    const Template::Compiled* tmpl_;
    std::shared_ptr<const Template::Compiled> owner_;
    std::shared_ptr<Frame> frame_;
    std::string* out_;
    std::uint32_t line_ = 0;
    // Bytes written by the render, into the output and into captured texts.
    std::size_t written_ = 0;
    std::size_t max_output_;
    std::size_t iterations_ = 0;  // of the render's loops
    std::size_t max_iterations_;
    bool formatted_;  // the environment has an output formatter
    std::shared_ptr<Shared> shared_;
    // Filters and tests by the node that names them. The environment does not change during a
    // render, so an entry stays right; a collision only costs another lookup.
    struct CachedCallable {
        const void* node = nullptr;
        BoundCallable bound;
    };
    std::array<CachedCallable, 64> callables_{};
    std::vector<std::vector<Value>> spare_arguments_;
    // The texts between the steps of a chain of text filters, reused from one chain to the next.
    std::array<std::string, 2> text_buffers_;
    std::vector<std::shared_ptr<Frame>> spare_frames_;
    std::vector<Value> spare_loops_;
    template <typename Find>
    const BoundCallable& cached_callable(const void* node, Find find);

  public:
    // Switches the template, scope and output for a macro body, an include or a module.
    // The handles are moved in and out, never copied.
    struct Switch {
        Interp& in;
        const Template::Compiled* tmpl;
        std::shared_ptr<const Template::Compiled> owner;
        std::shared_ptr<Frame> frame;
        std::string* out;
        bool owner_switched;
        Switch(Interp& interp, const Template::Compiled* t, std::shared_ptr<const Template::Compiled> o,
               std::shared_ptr<Frame> f, std::string* output)
            : in(interp),
              tmpl(std::exchange(in.tmpl_, t)),
              frame(std::exchange(in.frame_, std::move(f))),
              out(std::exchange(in.out_, output)),
              owner_switched(o != nullptr) {
            if (owner_switched) owner = std::exchange(in.owner_, std::move(o));
        }
        ~Switch() {
            in.tmpl_ = tmpl;
            if (owner_switched) in.owner_ = std::move(owner);
            in.frame_ = std::move(frame);
            in.out_ = out;
        }
    };
    std::string*& output() { return out_; }
    std::uint32_t& current_line() { return line_; }
};

// Built-ins, registered by the environment at construction.
void register_filters(Environment& env);
void register_tests(Environment& env);
void register_globals(Environment& env);

// A `namespace()` value, emptied when the render that made it ends.
Value make_namespace(Interp& in, Map entries);

// HTML escaping of `escape` and the "html" escape mode.
void escape_html(std::string& out, std::string_view s);

}  // namespace jinja
