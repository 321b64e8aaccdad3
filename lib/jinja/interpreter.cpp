/*
 * Runs compiled templates by walking their tree: statements write text to the current output or
 * bind names in the current frame, and expressions give values, either by value or as a reference
 * to where the value already lives. One Interp carries the state that all nodes share, and a
 * Switch points it at another frame, template or output for the length of a block. Errors travel
 * through the tree as a thrown Failure and become a Result at the entry points `run`, `render`,
 * `module` and `call`; `break` and `continue` travel in `control`, which each body checks after
 * every statement. Macros, recursive loops and namespaces can refer back to the scopes that hold
 * them, so some handles are weak and the destructor undoes the remaining cycles. Frames, loop
 * objects and argument storage are reused once nothing else holds them, which makes the order of
 * release matter.
 */
#include "lib/jinja/interpreter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "lib/jinja/builtins.h"
#include "lib/jinja/format.h"
#include "lib/jinja/object.h"
#include "lib/jinja/unicode.h"

namespace jinja {

// ---- frames ----

const Value* Frame::find(std::string_view name) const {
    // Goes from the innermost frame outwards, so the nearest binding wins. A slot that its scope
    // names but has not bound yet is passed over, and the search goes on to the frame's extra
    // variables and then to its parent.
    for (const Frame* f = this; f; f = f->parent.get()) {
        for (std::size_t i = 0; i < f->named_slots(); ++i)
            if (f->slots[i].bound && same_key(f->scope->names[i], name)) return &f->slots[i].held();
        for (auto it = f->vars.rbegin(); it != f->vars.rend(); ++it)
            if (same_key(it->first, name)) return &it->second;
    }
    return nullptr;
}

// Sets a variable that has no slot in the scope, such as the entries of a context in `render`. The
// slots are not looked at, and `find` tries those first, so a bound slot of the same name hides
// what is set here.
void Frame::set(std::string_view name, Value v) {
    for (auto& var : vars) {
        if (same_key(var.first, name)) {
            var.second = std::move(v);
            return;
        }
    }
    vars.emplace_back(std::string(name), std::move(v));
}

// Guards the few steps of a namespace's read or write. Two threads almost never reach one
// namespace at once, so the lock spins instead of sleeping, and costs one exchange when free.
class SpinLock {
  public:
    // Acquire here pairs with the release in `unlock`, so the next holder sees what the last one
    // wrote. The lock cannot be taken twice by one thread, which would wait for itself forever:
    // code that may come back to the same namespace must run outside of it.
    void lock() noexcept {
        while (taken_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() noexcept { taken_.clear(std::memory_order_release); }

  private:
    std::atomic_flag taken_;
};

// `namespace()`: the one value whose attributes `set` may change.
class NamespaceObject final : public Object {
  public:
    explicit NamespaceObject(Map m) : entries_(std::move(m)) {}
    ObjectKind repr() const override { return ObjectKind::plain; }
    std::optional<Value> get_value(const Value& key) const override {
        // The value is copied out while the lock is held. A pointer to the entry would not do,
        // since another thread may replace or drop the entry as soon as the lock is free.
        std::lock_guard lock(guard_);
        if (const Value* v = entries_.find(key)) return *v;
        return std::nullopt;
    }
    std::optional<Value> get_value_by_name(std::string_view name) const override {
        std::lock_guard lock(guard_);
        if (const Value* v = entries_.find(name)) return *v;
        return std::nullopt;
    }
    // Const although it writes: values hold their objects through const handles, and `entries_` is
    // mutable for this. An existing entry is overwritten where it lies, which keeps the positions
    // that attribute reads remember; a new name is added.
    void set(std::string_view name, Value v) const {
        std::lock_guard lock(guard_);
        if (auto* entry = const_cast<Value*>(entries_.find(name))) {
            *entry = std::move(v);
            return;
        }
        entries_.set(Value(name), std::move(v));
    }
    // The attribute read by a node that passes where it found the name last time (Map::find_near).
    bool read(std::string_view name, std::size_t& position, Value& out) const {
        // `position` goes in as a hint and comes back as the place where the name was found. The
        // copy into `out` is made under the lock, and `out` is left as it was when there is no
        // such entry.
        std::lock_guard lock(guard_);
        const Value* v = entries_.find_near(name, position);
        if (v) out = *v;
        return v != nullptr;
    }
    // False for a missing name as well as for a value that is not a text. `append_to_namespace`
    // asks this before it takes the shorter way of appending.
    bool holds_text(std::string_view name) const {
        std::lock_guard lock(guard_);
        const Value* v = entries_.find(name);
        return v && v->is_string();
    }
    // `name ~ tail` stored under `name`, in place when the text has no other handle.
    void append(std::string_view name, std::string_view tail) const {
        std::lock_guard lock(guard_);
        auto* v = const_cast<Value*>(entries_.find(name));
        // Appending in place fails when the text is shared. A longer copy then takes its place in
        // the entry, so that the other holders keep the text they had.
        if (v->append_in_place(tail)) return;
        std::string text = v->as_string();
        text += tail;
        *v = Value(std::move(text));
    }
    // Drops the entries, outside of the lock: they may hold this namespace again.
    void clear() const {
        // Declared outside the locked block so that its destructor, which releases the entries,
        // runs after the lock is free.
        Map dropped;
        {
            std::lock_guard lock(guard_);
            std::swap(dropped, entries_);
        }
    }
    // Written from a copy of the entries, outside of the lock: an entry may hold this namespace
    // again, which is then written as `{...}`, as Python writes a dict that holds itself.
    void debug_text(std::string& out) const override {
        // The namespaces that this thread is writing at the moment, outermost first. Writing an
        // entry can lead back here through `write_debug`, and finding itself in the list is how a
        // namespace knows that it is being written inside itself. Being per thread, it needs no
        // lock.
        thread_local std::vector<const NamespaceObject*> writing;
        if (std::find(writing.begin(), writing.end(), this) != writing.end()) {
            out += "<Namespace {...}>";
            return;
        }
        Map entries;
        {
            std::lock_guard lock(guard_);
            entries = entries_;
        }
        writing.push_back(this);
        // Takes the namespace off the list on every way out, an exception included. One left
        // behind would be written as `{...}` from then on in this thread.
        struct Done {
            ~Done() { writing.pop_back(); }
        } done;
        out += "<Namespace ";
        (void)write_debug(out, Value(std::move(entries)));
        out += ">";
    }

  private:
    mutable SpinLock guard_;
    mutable Map entries_;
};

// Empties the namespaces that are still alive. One that holds itself, directly or through another
// value, would keep its own count above zero, and dropping its entries breaks that circle. The
// list holds weak handles, so those already gone are skipped.
void clear_namespaces(std::vector<std::weak_ptr<const NamespaceObject>>& namespaces) {
    for (auto& weak : namespaces)
        if (auto ns = weak.lock()) ns->clear();
    namespaces.clear();
}

namespace {

// A macro (or the caller of a call block) with the scope it was defined in.
class MacroValue final : public Callable {
  public:
    // `def` is kept as a reference into the compiled template, which is why the macro also holds
    // the template's owner. The closure is the frame in which the macro was defined, and becomes
    // the parent of the frame of each call.
    MacroValue(const MacroDef& def, std::shared_ptr<const Template::Compiled> owner,
               std::shared_ptr<Frame> closure)
        : def_(def), owner_(std::move(owner)), closure_(closure) {
        // The weak handle kept here does not show in the frame's use count. Without this mark
        // `recycle` would take the frame for free and hand it to another scope, and the macro
        // would then see that scope's names.
        if (closure) closure->lent = true;
    }
    Result<Value> call(State& state, Arguments& args) const override {
        // Inside the engine a failure travels on as it is, so that it keeps its own place.
        if (typeid(state) == typeid(Interp))
            return static_cast<Interp&>(state).call_macro(def_, owner_, closure_.lock(), args);
        // With another kind of State the macro is wrapped in a value and handed to that state's
        // own `call`, which gives a failure back in its Result instead of throwing through it.
        return state.call(Value(std::shared_ptr<const Callable>(std::make_shared<MacroValue>(*this))), args);
    }
    std::string_view name() const override { return def_.name; }
    // Its text is marked safe: it prints as it is in any escape mode.
    bool safe_text() const { return !owner_->escape_mode.empty(); }
    // The call with the body writing straight into `out`.
    void call_into(Interp& in, Arguments& args, std::string* out) const {
        // When the defining scope is gone the handle locks to null. The macro then runs without a
        // parent frame, and names it does not bind itself are looked up among the globals.
        in.call_macro(def_, owner_, closure_.lock(), args, out);
    }

  private:
    const MacroDef& def_;
    std::shared_ptr<const Template::Compiled> owner_;  // keeps def_ alive
    // Weak: the scope holds the macro, so a strong handle would keep both alive forever.
    std::weak_ptr<Frame> closure_;
};

// The exports of a template evaluated as a module.
class ModuleObject final : public Object {
  public:
    ModuleObject(std::string name, Map exports, std::string body, std::shared_ptr<Frame> root)
        : name_(std::move(name)),
          exports_(std::move(exports)),
          body_(std::move(body)),
          root_(std::move(root)) {}
    std::optional<Value> get_value(const Value& key) const override {
        if (const Value* v = exports_.find(key)) return *v;
        // An unknown export is an undefined value that carries this message, not an absent one.
        // `is defined` can therefore test it, and the message appears when the value is used where
        // undefined is refused.
        return Value::undefined("the template '" + name_ + "' does not export the requested name '" +
                                (key.is_string() ? key.as_string() : std::string()) + "'");
    }
    std::optional<Value> get_value_by_name(std::string_view name) const override {
        if (const Value* v = exports_.find(name)) return *v;
        // Reached for names that are not exported, to build the undefined value with its hint in
        // one place.
        return get_value(Value(name));
    }
    Enumeration enumerate() const override {
        std::vector<Value> keys;
        for (const auto& [k, v] : exports_.entries()) keys.push_back(k);
        return Enumeration::names(std::move(keys));
    }
    // True even when the template exports nothing, so that testing an imported module tells that
    // the import took place.
    bool is_true() const override { return true; }
    // Printing a module gives the text its template wrote while it was evaluated.
    Result<void> render(std::string& out) const override {
        out += body_;
        return {};
    }
    void debug_text(std::string& out) const override { out += "<module '" + name_ + "'>"; }
    const Map& exports() const { return exports_; }
    // The namespaces made while it was evaluated outside of any render, emptied with it.
    void own_namespaces(std::vector<std::weak_ptr<const NamespaceObject>> namespaces) const {
        namespaces_ = std::move(namespaces);
    }
    // Namespaces handed over by `own_namespaces` have no render left to empty them, so circles
    // among them are broken when the module goes.
    ~ModuleObject() override { clear_namespaces(namespaces_); }

  private:
    mutable std::vector<std::weak_ptr<const NamespaceObject>> namespaces_;
    std::string name_;
    Map exports_;
    std::string body_;
    // Macros hold their scope weakly, so this strong handle is what lets an exported macro still
    // reach the variables of its template. A macro that outlives the module loses them.
    std::shared_ptr<Frame> root_;  // the scope its macros were defined in
};

// The order is the numbering that the switches in `LoopObject::field` and `field_truth` use:
// `last` is 0, `first` is 1, `revindex0` is 5. Moving a name here means moving its case there.
constexpr std::string_view loop_fields[] = {"last",   "first", "index",  "index0",   "revindex", "revindex0",
                                            "length", "depth", "depth0", "previtem", "nextitem"};

}  // namespace

// Gives the number of a loop attribute, or -1 for any other name, which callers test with a plain
// sign check. The names are few enough for a linear search and for the narrow type.
std::int8_t loop_field(std::string_view name) {
    for (std::size_t i = 0; i < std::size(loop_fields); ++i)
        if (loop_fields[i] == name) return static_cast<std::int8_t>(i);
    return -1;
}

namespace {

// `loop` inside a for loop. One object per loop, moved on at each iteration, and reused by a
// later loop when nothing kept it. It holds the items itself, since it can outlive the loop
// (`{% set ns.last_loop = loop %}`).
class LoopObject final : public Object {
  public:
    // Prepares a new or a reused object for one loop. `held_` is assigned first because `items_`
    // points into it; taking the list from the argument instead would leave a dangling pointer
    // when the loop object outlives the loop.
    void start(const Value& items, std::size_t depth, const For& node, const std::shared_ptr<Frame>& outer) {
        held_ = items;
        items_ = &held_.as_list();
        depth_ = depth;
        node_ = &node;
        index_ = 0;
        // Only a recursive loop calls itself in the scope around it.
        if (node.recursive) {
            outer_ = outer;
            // The scope around the loop is held weakly here and is needed again by `loop(...)`.
            // The mark keeps `recycle` from reusing the frame, which the weak handle alone would
            // not prevent.
            outer->lent = true;
        }
    }
    // Lets go of the items, for the object to wait for another loop.
    void clear() {
        // Without this a waiting object would keep the whole list alive until the next loop.
        // `items_` is not reset, so `start` has to run before any attribute is read again.
        held_ = Value();
        outer_.reset();
    }
    ObjectKind repr() const override { return ObjectKind::plain; }
    void debug_text(std::string& out) const override { out += "<LoopContext>"; }
    std::optional<Value> get_value_by_name(std::string_view name) const override {
        std::int8_t f = loop_field(name);
        // Absent rather than undefined, which lets `get_attr` give its usual message about a
        // missing attribute.
        if (f < 0) return std::nullopt;
        return field(f);
    }
    // The attribute numbered as in `loop_fields`.
    Value field(std::int8_t f) const {
        // Everything is derived from the position and the number of items. At the second of three
        // items `index_` is 1, so `index` is 2, `index0` is 1, `revindex` is 3 - 1 = 2,
        // `revindex0` is 1, and neither `first` nor `last` holds.
        const List& items = *items_;
        std::size_t n = items.size();
        switch (f) {
            case 0:
                return Value(index_ + 1 == n);
            case 1:
                return Value(index_ == 0);
            case 2:
                return Value(index_ + 1);
            case 3:
                return Value(index_);
            case 4:
                return Value(n - index_);
            case 5:
                return Value(n - index_ - 1);
            case 6:
                return Value(n);
            case 7:
                return Value(depth_);
            case 8:
                return Value(depth_ - 1);
            case 9:
                // The neighbours are copies of the items. At either end of the list the result is
                // an undefined value with a hint, so a template can test it with `is defined`.
                return index_ > 0 ? items[index_ - 1] : Value::undefined("there is no previous item");
            default:
                return index_ + 1 < n ? items[index_ + 1] : Value::undefined("there is no next item");
        }
    }
    // The truth of the numbered attribute, for those that are never undefined.
    std::optional<bool> field_truth(std::int8_t f) const {
        // Spares `GetAttr::truth` from building a value for conditions such as `if not loop.last`.
        // `revindex0` counts as true while it is not zero, which means at each item but the last.
        // For the other numbers the caller falls back to `field`.
        std::size_t n = items_->size();
        switch (f) {
            case 0:
                return index_ + 1 == n;
            case 1:
                return index_ == 0;
            case 5:
                return index_ + 1 < n;
            default:
                return std::nullopt;
        }
    }
    std::optional<Value> get_value(const Value& key) const override {
        return key.is_string() ? get_value_by_name(key.as_string()) : std::nullopt;
    }
    Result<Value> call_method(State&, std::string_view name, Arguments& args) const override {
        if (name == "cycle") {
            if (args.size() == 0) return fail(ErrorKind::missing_argument, "no items for cycling given");
            // The position picks the argument: with three arguments the fifth iteration has
            // `index_` 4 and gives 4 % 3 = 1, the second one. The check above also keeps the
            // divisor from being zero.
            return args[index_ % args.size()];
        }
        if (name == "changed") {
            // Compares all arguments of this call with those of the last call as one list. The
            // first call in a loop gives true; calls with 1, 1 and 2 give true, false and true.
            // The memory belongs to the loop and not to the place of the call, so two `changed`
            // calls in one body see each other's arguments.
            List now = args.positional();
            bool changed = !last_changed_ || !equal(Value(now), *last_changed_);
            last_changed_ = Value(std::move(now));
            return Value(changed);
        }
        // Without a detail this means that the name is not a method of the loop, and the
        // interpreter looks further.
        return fail(ErrorKind::unknown_method);
    }
    Result<Value> call(State& state, Arguments& args) const override;

    void move_to(std::size_t i) { index_ = i; }
    // What `changed()` kept may hold this loop object (`loop.changed(loop)`): dropped when the
    // loop ends.
    void end() const { last_changed_.reset(); }

  private:
    // Keeps the list that `items_` points into.
    Value held_;
    const List* items_ = nullptr;
    std::size_t depth_ = 0;
    const For* node_ = nullptr;
    std::weak_ptr<Frame> outer_;
    std::size_t index_ = 0;
    mutable std::optional<Value> last_changed_;
};

// The loop object behind a value that holds one, which the engine made and may change.
LoopObject& loop_in(const Value& v) {
    // Nothing is checked here: the value must hold a LoopObject, as those from `run_loop` and the
    // spare list do.
    return const_cast<LoopObject&>(static_cast<const LoopObject&>(*v.as_object()));
}

void run_loop(Interp& in, const For& node, const Value& iterable, std::size_t depth, std::string* out);

// `loop(items)` in a recursive loop: runs the same loop node over the new items one level deeper
// and returns what it wrote as a text. A loop that is not marked recursive has no outer scope
// stored, and is refused before it is needed.
Result<Value> LoopObject::call(State& state, Arguments& args) const {
    auto* in = dynamic_cast<Interp*>(&state);
    if (!node_->recursive || !in) return fail(ErrorKind::invalid_operation, "object is not callable");
    if (args.size() != 1) return fail(ErrorKind::invalid_operation, "loop() takes exactly one argument");
    std::string out;
    // Counts against the same limit as macros and includes, so data nested without end raises an
    // error before it exhausts the stack.
    Interp::DepthGuard guard(*in, node_->line);
    // The nested loop starts from the scope around the outermost loop, not from the iteration that
    // calls it, so it does not see that iteration's names. Its output goes to the local text.
    Interp::Switch sw(*in, &in->current(), nullptr, outer_.lock(), &out);
    run_loop(*in, *node_, args[0], depth_ + 1, &out);
    // With an escape mode the body has escaped its output already. Marking the text safe keeps it
    // from being escaped a second time when it is printed.
    return in->current().escape_mode.empty() ? Value(std::move(out)) : Value::safe(std::move(out));
}

// The items of a loop with a condition: those for which it holds.
List kept_items(Interp& in, const For& node, const List& items, const std::shared_ptr<Frame>& frame) {
    List kept;
    Interp::Switch sw(in, &in.current(), nullptr, frame, in.output());
    for (const Value& item : items) {
        // Each item is tested in an empty scope, so nothing is carried from one test to the next.
        // Slot 0 stays unset here: `loop` does not exist yet while the items are chosen.
        frame->unbind_from(0);
        in.assign(node.target, item, node.line);
        if (node.condition->truth(in, node.line)) kept.push_back(item);
    }
    return kept;
}

// Runs one level of a loop, for the statement itself and for `loop(...)`: lists the items, drops
// those the condition refuses, runs the body for each and returns the frame and the loop object
// for reuse. Filtering comes first, so `loop.length` and `loop.last` count the kept items: of four
// items with two kept, the length is 2.
void run_loop(Interp& in, const For& node, const Value& iterable, std::size_t depth, std::string*) {
    // A list is iterated in place; anything else is listed first.
    Value items = iterable.is_list() ? iterable : Value(in.iterate(iterable, node.line));
    auto frame = in.scope_frame(node.scope, in.frame());
    if (node.condition) items = Value(kept_items(in, node, items.as_list(), frame));
    const List& list = items.as_list();
    // The `else` body runs when no item is left, whether there was none or the condition refused
    // them all. A loop ended by `break` had items and does not come here.
    if (list.empty()) {
        in.recycle(std::move(frame));
        in.exec_scoped(node.otherwise, node.else_scope);
        return;
    }
    // An undefined value stands for an empty spare list. It cannot be mistaken for a spare one,
    // which holds an object.
    Value loop_value = in.spare_loop();
    if (loop_value.is_undefined())
        loop_value = Value(std::shared_ptr<const Object>(std::make_shared<LoopObject>()));
    LoopObject& loop = loop_in(loop_value);
    // `in.frame()` is still the scope around the loop here. After the switch below it would be the
    // loop's own frame.
    loop.start(items, depth, node, in.frame());
    {
        // The items are read where `items` holds them; whatever keeps the scope past the loop
        // gets copies.
        struct OwnItems {
            Frame& frame;
            // A destructor, so that it also runs when the body throws. Declared before the other
            // two guards, it runs after them, when the loop's frame is no longer the current one.
            ~OwnItems() { frame.own_borrowed(); }
        } own_items{*frame};
        struct EndLoop {
            const LoopObject& loop;
            ~EndLoop() { loop.end(); }
        } end_loop{loop};
        Interp::Switch sw(in, &in.current(), nullptr, frame, in.output());
        ++in.loop_depth;
        // With one plain name as target, in slot 1 after `loop`, every iteration starts with just
        // those two set: after the first they are rebound in place and whatever the body set is unset.
        const Target& target = node.target;
        // Slot 0 belongs to `loop` and slot 1 to the target. A target with several parts, one that
        // sets an attribute, or one in another slot goes through `assign` at every iteration
        // instead.
        bool plain_target = target.items.empty() && target.attribute.empty() && target.slot == 1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Counted before the body runs, so that the iteration over the limit writes nothing.
            in.count_iteration(node.line);
            loop.move_to(i);
            if (plain_target && i > 0) {
                // Unsets what the last iteration's body set, from slot 2 on, and keeps the first
                // two. Without it a name set in one iteration would still be there in the next.
                frame->unbind_from(2);
                // The body may have stored another value under `loop`.
                Value& loop_slot = frame->slots[0].value;
                // Compares the object itself, not its contents. In the usual case the slot still
                // holds this loop and needs no new handle; after something like `set loop = 5` in
                // the body it is put back.
                if (!loop_slot.is_object() || loop_slot.as_object().get() != &loop) loop_slot = loop_value;
                // Lends the slot the item where it lies instead of copying it. This holds as long
                // as `items` does, and `own_items` turns the loan into a copy before that ends.
                frame->borrow(1, list[i]);
            } else if (plain_target) {
                frame->unbind_from(0);
                frame->bind(0, loop_value);
                frame->borrow(1, list[i]);
            } else {
                frame->unbind_from(0);
                frame->bind(0, loop_value);
                in.assign(target, list[i], node.line);
            }
            in.exec_body(node.body);
            // The request is consumed here, at the innermost loop. Left set, it would stop the
            // bodies around this loop as well.
            if (in.control == Interp::Control::brk) {
                in.control = Interp::Control::none;
                break;
            }
            // Consumes a `continue`: `exec_body` has already left the rest of the body out, so all
            // that remains is to go on with the next item.
            in.control = Interp::Control::none;
        }
        --in.loop_depth;
    }
    // The order counts twice. The frame comes after the block above, since it was the current
    // frame there and `recycle` takes a frame with a single handle. It comes before the loop
    // object, because its slot 0 holds the loop and clearing it releases that handle.
    in.recycle(std::move(frame));
    in.recycle_loop(std::move(loop_value));
}

// The symbol for error messages about operand types. Comparisons do not get their own, as they
// report their failures elsewhere.
std::string_view op_symbol(BinaryOp op) {
    switch (op) {
        case BinaryOp::add:
            return "+";
        case BinaryOp::sub:
            return "-";
        case BinaryOp::mul:
            return "*";
        case BinaryOp::div:
            return "/";
        case BinaryOp::floordiv:
            return "//";
        case BinaryOp::mod:
            return "%";
        case BinaryOp::pow:
            return "**";
        case BinaryOp::concat:
            return "~";
        default:
            return "comparison";
    }
}

// Booleans count as numbers, as in Python: `true + 1` is 2.
bool numeric(const Value& v) { return v.is_number() || v.is_bool(); }
// The value must be an integer or a boolean; callers test that before.
Int as_int(const Value& v) { return v.is_bool() ? Int(v.as_bool()) : v.as_integer(); }
double as_dbl(const Value& v) { return v.is_bool() ? double(v.as_bool()) : v.as_double(); }

// Runs one of the compiler's overflow-checking operations, which return true when the result does
// not fit. The template then fails with an error, where a plain signed operation would be
// undefined behaviour.
template <typename Op>
Value checked(Interp& in, Int x, Int y, Op op, std::uint32_t line) {
    Int r = 0;
    if (op(x, y, &r)) in.raise(ErrorKind::invalid_operation, "integer overflow", line);
    return Value(r);
}

// Raises to a power by squaring, one bit of the exponent at a time. For 3 ** 5, binary 101: the
// result becomes 3, the base goes to 9 and then 81, and the last bit gives 3 * 81 = 243. A
// negative exponent gives a float, so 2 ** -1 is 0.5.
Value int_pow(Interp& in, Int base, Int exp, std::uint32_t line) {
    if (exp < 0) return Value(std::pow(static_cast<double>(base), static_cast<double>(exp)));
    Int result = 1;
    while (exp > 0) {
        if (exp & 1)
            if (__builtin_mul_overflow(result, base, &result))
                in.raise(ErrorKind::invalid_operation, "integer overflow", line);
        exp >>= 1;
        // Squares only while bits remain. The square after the last bit would not be used, yet it
        // could overflow and fail a power whose result fits.
        if (exp && __builtin_mul_overflow(base, base, &base))
            in.raise(ErrorKind::invalid_operation, "integer overflow", line);
    }
    return Value(result);
}

// `s * n` and `l * n`, of a text or a sequence; nothing for any other value. A text is bounded
// by the output limit, a list by the iteration limit: either is more than a render can use.
std::optional<Value> repeat(Interp& in, const Value& seq, Int times, std::uint32_t line) {
    // Storage for the items of a sequence that does not hold them as a list. `sequence` may point
    // into it, so it has to live as long as the function.
    List held;
    const List* sequence = seq.is_string() ? nullptr : sequence_items(seq, held);
    if (!seq.is_string() && !sequence) return std::nullopt;
    // A negative count gives an empty result, as in Python.
    if (times < 0) times = 0;
    const Limits& limits = in.environment().settings().limits;
    std::size_t unit = seq.is_string() ? seq.as_string().size() : sequence->size();
    std::size_t most = seq.is_string() ? limits.max_output : limits.max_iterations;
    // The product is taken in 128 bits, so it cannot wrap round to a small number and slip under
    // the limit. The check stands before the reserve, so a refused size takes no memory.
    if (unit && static_cast<unsigned __int128>(times) * unit > most)
        in.raise(ErrorKind::limit_exceeded, "result too large", line);
    // An empty text or list passes the limit with any count. Setting the count to zero keeps the
    // loops below from going round a huge number of times to add nothing.
    auto n = static_cast<std::size_t>(unit ? times : 0);
    if (seq.is_string()) {
        std::string out;
        out.reserve(n * unit);
        for (std::size_t i = 0; i < n; ++i) out += seq.as_string();
        return Value(std::move(out));
    }
    List out;
    out.reserve(n * unit);
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), sequence->begin(), sequence->end());
    return Value(std::move(out));
}

struct FloatDivision {
    double quotient;
    double remainder;
};

// `f // g` and `f % g` of floats as Python computes them: the remainder takes the divisor's sign
// (a zero one too), and the quotient is snapped to the whole number that the exact remainder
// implies, so that `2.5 // 0.1` is 24.0 where the rounded quotient would give 25.0.
FloatDivision float_division(double f, double g) {
    // For 2.5 and 0.1 the exact remainder is just under 0.1, and taking it off first leaves a
    // quotient of 24. For -7.0 and 2.0 the remainder is -1 and the quotient -3; the signs differ,
    // so they become 1 and -4. The divisor must not be zero, which `arithmetic` checks.
    double m = std::fmod(f, g);
    double q = (f - m) / g;
    if (m == 0) {
        m = std::copysign(0.0, g);
    } else if ((m < 0) != (g < 0)) {
        m += g;
        q -= 1.0;
    }
    // A zero quotient still has a sign, taken from the true ratio: -0.0 // 2.0 is -0.0.
    if (q == 0) return {std::copysign(0.0, f / g), m};
    double whole = std::floor(q);
    // The division may land a hair below the whole number it stands for. From 23.9999 the floor
    // gives 23, and the distance of more than a half moves it up to 24.
    if (q - whole > 0.5) whole += 1.0;
    return {whole, m};
}

// Tries the meanings of an operator in turn: numbers, joining of texts or sequences, repetition,
// formatting with `%`, and at last an error that names both types. Callers have to refuse
// undefined and error values first, as `operate` and `accumulate_in_namespace` do.
Value arithmetic(Interp& in, BinaryOp op, const Value& a, const Value& b, std::uint32_t line) {
    if (numeric(a) && numeric(b)) {
        // One float makes the whole operation a float one. The integers are then left at 0, since
        // `as_int` may not be asked for a float.
        bool ints = !a.is_float() && !b.is_float();
        Int x = ints ? as_int(a) : 0, y = ints ? as_int(b) : 0;
        double f = as_dbl(a), g = as_dbl(b);
        switch (op) {
            case BinaryOp::add:
                return ints ? checked(
                                  in, x, y,
                                  [](Int p, Int q, Int* r) { return __builtin_add_overflow(p, q, r); }, line)
                            : Value(f + g);
            case BinaryOp::sub:
                return ints ? checked(
                                  in, x, y,
                                  [](Int p, Int q, Int* r) { return __builtin_sub_overflow(p, q, r); }, line)
                            : Value(f - g);
            case BinaryOp::mul:
                return ints ? checked(
                                  in, x, y,
                                  [](Int p, Int q, Int* r) { return __builtin_mul_overflow(p, q, r); }, line)
                            : Value(f * g);
            case BinaryOp::div:
                // Division gives a float even for two integers, so 4 / 2 is 2.0. Testing `g` is
                // enough for both kinds, as it holds the integer divisor as well.
                if (g == 0) in.raise(ErrorKind::invalid_operation, "division by zero", line);
                return Value(f / g);
            case BinaryOp::floordiv:
            case BinaryOp::mod: {
                if (ints ? y == 0 : g == 0)
                    in.raise(ErrorKind::invalid_operation, "integer division or modulo by zero", line);
                if (ints) {
                    // The one integer division whose result does not fit, as the smallest integer
                    // has no positive counterpart. In C++ it is undefined behaviour, for the
                    // remainder too, so it is caught before either is computed.
                    if (x == std::numeric_limits<Int>::min() && y == -1)
                        in.raise(ErrorKind::invalid_operation, "integer overflow", line);
                    Int q = x / y, m = x % y;
                    // C++ rounds towards zero and Python downwards. For -7 and 2, C++ gives -3 and
                    // -1; as the remainder's sign differs from the divisor's, they become -4 and
                    // 1, and -4 * 2 + 1 is still -7.
                    if (m != 0 && ((m < 0) != (y < 0))) {
                        --q;
                        m += y;
                    }
                    return Value(op == BinaryOp::floordiv ? q : m);
                }
                FloatDivision d = float_division(f, g);
                return Value(op == BinaryOp::floordiv ? d.quotient : d.remainder);
            }
            case BinaryOp::pow:
                if (ints) return int_pow(in, x, y, line);
                return Value(std::pow(f, g));
            default:
                break;
        }
    }
    if (op == BinaryOp::add) {
        if (a.is_string() && b.is_string()) return Value(a.as_string() + b.as_string());
        // Each holds the items when its operand is a sequence without a list of its own. The right
        // operand is not looked at when the left is no sequence.
        List held_a, held_b;
        const List* x = sequence_items(a, held_a);
        const List* y = x ? sequence_items(b, held_b) : nullptr;
        if (x && y) {
            List out = *x;
            out.insert(out.end(), y->begin(), y->end());
            return Value(std::move(out));
        }
    }
    if (op == BinaryOp::mul) {
        // The count may stand on either side, so `3 * 'ab'` works like `'ab' * 3`. `repeat` gives
        // nothing for a value it cannot repeat, and the type error at the end follows.
        if (b.is_integer() || b.is_bool())
            if (auto r = repeat(in, a, as_int(b), line)) return std::move(*r);
        if (a.is_integer() || a.is_bool())
            if (auto r = repeat(in, b, as_int(a), line)) return std::move(*r);
    }
    if (op == BinaryOp::mod && a.is_string()) {
        // A list supplies one value to each field, so `'%s-%s' % [1, 2]` gives `1-2`. Any other
        // value is the single argument, and a map also serves the named fields.
        if (b.is_list()) return Value(percent_format(in, a.as_string(), b.as_list(), nullptr, line));
        return Value(percent_format(in, a.as_string(), List{b}, b.is_map() ? &b.as_map() : nullptr, line));
    }
    in.raise(ErrorKind::invalid_operation,
             "unsupported operand type(s) for " + std::string(op_symbol(op)) + ": '" +
                 std::string(a.kind_name()) + "' and '" + std::string(b.kind_name()) + "'",
             line);
}

bool compare(Interp& in, BinaryOp op, const Value& a, const Value& b, std::uint32_t line) {
    switch (op) {
        case BinaryOp::eq:
            return equal(a, b);
        case BinaryOp::ne:
            return !equal(a, b);
        case BinaryOp::in:
            // The operands change places: in `a in b` the container is on the right, while
            // `contains` takes it first.
            return in.contains(b, a, line);
        case BinaryOp::not_in:
            return !in.contains(b, a, line);
        default:
            break;
    }
    // One three-way comparison serves all four orderings; the switch below reads its sign.
    auto c = in.ordered(a, b, line);
    switch (op) {
        case BinaryOp::lt:
            return c < 0;
        case BinaryOp::le:
            return c <= 0;
        case BinaryOp::gt:
            return c > 0;
        case BinaryOp::ge:
            return c >= 0;
        default:
            return false;
    }
}

// Checks the operands as each group of operators needs, then compares. Equality refuses undefined
// in strict mode alone, so a lenient template may compare with a missing value, while an ordering
// refuses it in both modes.
bool compare_values(Interp& in, BinaryOp op, const Value& a, const Value& b, std::uint32_t line) {
    if (op == BinaryOp::eq || op == BinaryOp::ne) {
        if (a.is_error()) in.need(a, line);
        if (b.is_error()) in.need(b, line);
        if (in.strict() && (a.is_undefined() || b.is_undefined()))
            in.raise_undefined(a.is_undefined() ? a : b, line);
    } else if (op != BinaryOp::in && op != BinaryOp::not_in) {
        // `in` checks its operands in `contains`, which compares an undefined item only with
        // what the container holds.
        in.need(a, line);
        in.need(b, line);
        if (a.is_undefined() || b.is_undefined()) in.raise_undefined(a.is_undefined() ? a : b, line);
    }
    return compare(in, op, a, b, line);
}

// Out of the way of the filter and test calls, which then need a smaller stack frame.
[[noreturn, gnu::cold]] void raise_unknown(const Interp& in, std::string_view what, const std::string& name,
                                           std::uint32_t line) {
    in.raise(ErrorKind::invalid_operation, "no " + std::string(what) + " named '" + name + "'", line);
}

// Tells whether the arguments can be read straight into a fixed array of `most` places. Keywords,
// `*` and `**` need the general path, since the latter's number is not known before evaluation.
bool plain_positional(const CallArgs& args, std::size_t most) {
    return args.keywords.empty() && !args.star && !args.double_star && args.positional.size() <= most;
}

}  // namespace

// ---- Interp ----

Interp::Interp(const Environment& env, const Template::Compiled& tmpl, std::shared_ptr<Frame> frame,
               std::string* out)
    : env_(env),
      tmpl_(&tmpl),
      frame_(std::move(frame)),
      out_(out),
      max_output_(env.settings().limits.max_output),
      max_iterations_(env.settings().limits.max_iterations),
      formatted_(static_cast<bool>(env.settings().formatter)),
      shared_(std::make_shared<Shared>()) {}

// Stamps the failure with the current template and throws it. It does not return, which the code
// after its calls relies on.
void Interp::raise(ErrorKind kind, std::string detail, std::uint32_t line) const {
    throw Failure{Error{kind, std::move(detail), tmpl_->name, line, nullptr}};
}

// An error without a template name has no place yet and gets this one. In the other case the old
// error is moved into the cause, last in the braces: these are evaluated left to right, so its
// kind and detail are copied before it is emptied.
void Interp::raise(Error e, std::uint32_t line) const {
    if (e.template_name.empty()) {
        e.template_name = tmpl_->name;
        e.line = line;
        throw Failure{std::move(e)};
    }
    // An error of a nested render keeps its own place and becomes the cause.
    Error outer{e.kind, e.detail, tmpl_->name, line, std::make_shared<const Error>(std::move(e))};
    throw Failure{std::move(outer)};
}

// Uses the hint that the value got where it arose, such as the missing attribute's name, which
// says more than the place where it is used.
void Interp::raise_undefined(const Value& v, std::uint32_t line) const {
    std::string_view hint = v.undefined_hint();
    raise(ErrorKind::undefined_value, hint.empty() ? std::string("undefined value") : std::string(hint),
          line);
}

// Error values raise in both modes, undefined ones in strict mode. In lenient mode an undefined
// value passes, so callers that cannot work with one test for it themselves afterwards.
void Interp::need_slow(const Value& v, std::uint32_t line) const {
    if (v.is_error()) raise(v.as_error(), line);
    if (v.is_undefined() && strict()) raise_undefined(v, line);
}

Value Interp::unwrap(Result<Value> r, std::uint32_t line) const {
    if (!r) raise(std::move(r.error()), line);
    return std::move(*r);
}

void Interp::unwrap(Result<void> r, std::uint32_t line) const {
    if (!r) raise(std::move(r.error()), line);
}

// The slots are the scopes that may bind the name, nearest first. The walk does not go back, so
// `at` carries on from one candidate to the next and their hops must not decrease. An unbound slot
// leads on to the next candidate. After them the search by name starts at the root frame, and the
// globals come last.
const Value* Interp::find_name_in_all(const Name& n) const {
    const Frame* f = frame_.get();
    std::uint32_t at = 0;
    for (SlotRef s : n.slots) {
        for (; at < s.hops; ++at)
            if (!(f = f->parent.get())) return find_global(n.name);
        if (const Value* v = f->slot(s.slot)) return v;
    }
    for (; at < n.root_hops; ++at)
        if (!(f = f->parent.get())) return find_global(n.name);
    if (const Value* v = f->find(n.name)) return v;
    return find_global(n.name);
}

const Value* Interp::find_global(std::string_view name) const { return env_.find_global(name); }

// Stores a value into one of three kinds of target: an attribute of a namespace, a plain name in
// the current frame, or several targets that the value is unpacked into, each handled by a call of
// its own.
void Interp::assign(const Target& target, Value v, std::uint32_t line) {
    if (!target.attribute.empty()) {
        const Value* ns = find_name(*target.space);
        // Other objects fail here: a template may change the attributes of namespaces alone.
        const auto* obj = ns ? ns->object_as<NamespaceObject>() : nullptr;
        if (!obj)
            raise(ErrorKind::invalid_operation, "cannot assign attribute on non-namespace object", line);
        obj->set(target.attribute, std::move(v));
        return;
    }
    if (target.items.empty()) {
        frame_->bind(target.slot, std::move(v));
        return;
    }
    List items = iterate(v, line);
    // Checked before the first part is assigned, so a wrong number of items changes nothing at
    // this level. Unpacking three items into `a, b` raises the "too many" message; a text is
    // unpacked by its characters.
    if (items.size() != target.items.size())
        raise(ErrorKind::invalid_operation,
              items.size() > target.items.size()
                  ? "too many values to unpack (expected " + std::to_string(target.items.size()) + ")"
                  : "not enough values to unpack (expected " + std::to_string(target.items.size()) +
                        ", got " + std::to_string(items.size()) + ")",
              line);
    // The items are a copy owned by this call, so each can be moved on. Nested targets such as `a,
    // (b, c)` come back through the same function.
    for (std::size_t i = 0; i < items.size(); ++i) assign(target.items[i], std::move(items[i]), line);
}

Value Interp::operate(BinaryOp op, const Value& a, const Value& b, std::uint32_t line) {
    need(a, line);
    need(b, line);
    // An operator refuses undefined in lenient mode too, where `need` lets it pass. The left
    // operand is the one reported when both are undefined.
    if (a.is_undefined() || b.is_undefined()) raise_undefined(a.is_undefined() ? a : b, line);
    return arithmetic(*this, op, a, b, line);
}

bool Interp::contains(const Value& container, const Value& item, std::uint32_t line) const {
    need(container, line);
    if (item.is_error()) need(item, line);
    // In strict mode an undefined item fails where it is hashed or compared: with a map's keys
    // or a list's items, but not in an empty list.
    bool strict_undefined = item.is_undefined() && strict();
    switch (container.kind()) {
        case ValueKind::string:
            // In lenient mode an undefined item ends up here as well, and raises as any other
            // value that is not a text.
            if (!item.is_string())
                raise(ErrorKind::invalid_operation, "'in <string>' requires string as left operand", line);
            return container.as_string().find(item.as_string()) != std::string::npos;
        case ValueKind::map:
            if (strict_undefined) raise_undefined(item, line);
            return container.as_map().find(item) != nullptr;
        // Reached in lenient mode alone, as `need` has raised in strict mode. A missing container
        // contains nothing.
        case ValueKind::undefined:
            return false;
        default: {
            // Also the way for values that cannot hold anything: for a number `iterate` raises
            // that it is not iterable.
            List items = iterate(container, line);
            if (strict_undefined && !items.empty()) raise_undefined(item, line);
            return std::any_of(items.begin(), items.end(), [&](const Value& v) { return equal(v, item); });
        }
    }
}

bool Interp::test_slow(const Value& v, std::uint32_t line) const {
    if (v.is_undefined()) {
        if (strict()) raise_undefined(v, line);
        return false;
    }
    // Undefined is dealt with above; what remains to fail here is a value whose truth cannot be
    // told, and its error gets the line of the condition.
    auto r = truth(v);
    if (!r) raise(std::move(r.error()), line);
    return *r;
}

std::weak_ordering Interp::ordered(const Value& a, const Value& b, std::uint32_t line,
                                   UndefinedItems undefined) const {
    // The keys of sorting and grouping are mostly texts, whose bytes order as their code points.
    if (a.is_string() && b.is_string()) return a.as_string().compare(b.as_string()) <=> 0;
    // Ordering fails for values that do not compare with each other, and the failure is raised at
    // the given line. `undefined` decides how undefined items are treated.
    auto c = order(a, b, undefined);
    if (!c) raise(std::move(c.error()), line);
    return *c;
}

std::string Interp::text(const Value& v, std::uint32_t line) const {
    std::string scratch;
    const std::string& t = text(v, scratch, line);
    // The inner call returns a reference either to the text inside `v` or to `scratch`, and the
    // address tells which. Only the scratch text may be moved from; the other belongs to the value
    // and is copied.
    return &t == &scratch ? std::move(scratch) : t;
}

// Writes a value that is not a text into the caller's scratch and returns that, so the result
// lives as long as the scratch. The text is appended, so the scratch must come in empty.
const std::string& Interp::text_of_other(const Value& v, std::string& scratch, std::uint32_t line) const {
    need(v, line);
    unwrap(write_text(scratch, v), line);
    return scratch;
}

// Gives the items of a value as a new list: a map gives its keys, a text its code points, and an
// object whatever it enumerates. In lenient mode undefined gives no items, so a loop over it takes
// its `else` branch.
List Interp::iterate(const Value& v, std::uint32_t line) const {
    switch (v.kind()) {
        case ValueKind::list:
            return v.as_list();
        case ValueKind::map: {
            List keys;
            keys.reserve(v.as_map().size());
            for (const auto& [k, val] : v.as_map().entries()) keys.push_back(k);
            return keys;
        }
        case ValueKind::string: {
            List out;
            for (auto& s : split_code_points(v.as_string())) out.emplace_back(std::move(s));
            return out;
        }
        case ValueKind::object: {
            const Object& o = *v.as_object();
            Enumeration e = o.enumerate();
            if (e.form == Enumeration::Form::not_enumerable)
                raise(ErrorKind::not_iterable, std::string(v.kind_name()) + " is not iterable", line);
            return enumerated_values(o, std::move(e));
        }
        case ValueKind::undefined:
            if (strict()) raise_undefined(v, line);
            return {};
        case ValueKind::error:
            raise(v.as_error(), line);
        default:
            raise(ErrorKind::not_iterable, std::string(v.kind_name()) + " is not iterable", line);
    }
}

namespace {

// A missing attribute is a value and not a failure, which is what lets `x.y is defined` be asked
// in strict mode. The hint surfaces when the value is used.
Value missing_attribute(const Value& object, std::string_view name) {
    return Value::undefined(std::string(object.kind_name()) + " has no attribute '" + std::string(name) +
                            "'");
}

}  // namespace

// One missing step gives undefined in both modes. The step after it tells them apart: for `a.b.c`
// with no `b`, strict mode raises at `.c`, while lenient mode passes the undefined value on with
// its first hint.
Value Interp::get_attr(const Value& object, std::string_view name, std::uint32_t line) const {
    switch (object.kind()) {
        case ValueKind::map:
            if (const Value* v = object.as_map().find(std::string_view(name))) return *v;
            return missing_attribute(object, name);
        case ValueKind::object: {
            if (auto v = object.as_object()->get_value_by_name(name)) return std::move(*v);
            return missing_attribute(object, name);
        }
        case ValueKind::undefined:
            if (strict()) raise_undefined(object, line);
            return object;
        case ValueKind::error:
            raise(object.as_error(), line);
        default:
            return missing_attribute(object, name);
    }
}

Value Interp::get_item(const Value& object, const Value& key, std::uint32_t line) const {
    need(key, line);
    switch (object.kind()) {
        case ValueKind::map:
            if (const Value* v = object.as_map().find(key)) return *v;
            return Value::undefined("map has no element " + text_of(key).value_or(""));
        case ValueKind::list:
        case ValueKind::string: {
            if (!key.is_integer() && !key.is_bool()) {
                // A name in brackets on a list or text is read as an attribute, which these do not
                // have, so the result is the usual undefined value with its message.
                if (key.is_string()) return get_attr(object, key.as_string(), line);
                return Value::undefined(std::string(object.kind_name()) + " has no element");
            }
            // A boolean is an index as in Python: `l[true]` is the second item.
            Int i = as_int(key);
            if (object.is_list()) {
                Int n = static_cast<Int>(object.as_list().size());
                // Negative indexes count from the end: with 3 items, -1 becomes 2. An index still
                // negative after that, such as -4 giving -1, is out of range.
                if (i < 0) i += n;
                if (i < 0 || i >= n)
                    return Value::undefined(std::string(object.kind_name()) + " index out of range");
                return object.as_list()[static_cast<std::size_t>(i)];
            }
            // Texts are indexed by code point, not by byte, so the whole text is split for each
            // access.
            auto chars = split_code_points(object.as_string());
            Int n = static_cast<Int>(chars.size());
            if (i < 0) i += n;
            if (i < 0 || i >= n) return Value::undefined("string index out of range");
            return Value(chars[static_cast<std::size_t>(i)]);
        }
        case ValueKind::object: {
            if (auto v = object.as_object()->get_value(key)) return std::move(*v);
            return Value::undefined(std::string(object.kind_name()) + " has no element " +
                                    text_of(key).value_or(""));
        }
        case ValueKind::undefined:
            if (strict()) raise_undefined(object, line);
            return object;
        case ValueKind::error:
            raise(object.as_error(), line);
        default:
            return Value::undefined(std::string(object.kind_name()) + " has no element");
    }
}

Value Interp::call_value(const Value& callee, Arguments& args, std::uint32_t line) {
    // Kept for the callee, which gets no line of its own: `call_macro` and `Interp::call` take
    // theirs from here.
    line_ = line;
    switch (callee.kind()) {
        case ValueKind::callable:
            return unwrap(callee.as_callable()->call(*this, args), line);
        case ValueKind::object:
            return unwrap(callee.as_object()->call(*this, args), line);
        case ValueKind::undefined:
            // Calling an undefined value raises in lenient mode too.
            raise_undefined(callee, line);
        case ValueKind::error:
            raise(callee.as_error(), line);
        default:
            raise(ErrorKind::not_callable,
                  "value of type " + std::string(callee.kind_name()) + " is not callable", line);
    }
}

namespace {

// Tells "no such method here" from a method that ran and failed. Only the kind without a detail
// counts as declined; an error with a detail has something to report and ends the search.
bool declined(const Result<Value>& r) {
    return !r && r.error().kind == ErrorKind::unknown_method && r.error().detail.empty();
}

}  // namespace

Value Interp::call_method(const Value& receiver, const std::string& name, Arguments& args,
                          std::uint32_t line) {
    Value result;
    if (answer_method(receiver, name, args, line, result)) return result;
    // No method of that name: an attribute that can be called takes its place. This is how a macro
    // exported by a module or kept in a namespace is called with a dot.
    return call_value(method_attribute(receiver, name, line), args, line);
}

// Offers the call to the object itself, then to the environment's hook, then to the engine's own
// methods, and stops at the first that does not decline. False means that nobody answered;
// `result` is then untouched, and the caller may use the same arguments for an attribute.
bool Interp::answer_method(const Value& receiver, const std::string& name, Arguments& args,
                           std::uint32_t line, Value& result) {
    line_ = line;
    // An undefined receiver raises in both modes, before the `need` that would let it pass in
    // lenient mode.
    if (receiver.is_undefined()) raise_undefined(receiver, line);
    need(receiver, line);
    if (receiver.is_object()) {
        auto r = receiver.as_object()->call_method(*this, name, args);
        if (!declined(r)) {
            result = unwrap(std::move(r), line);
            return true;
        }
    }
    // Stands before the built-in methods, so an environment can replace one of them for texts,
    // maps and lists.
    if (env_.unknown_method()) {
        auto r = env_.unknown_method()(*this, receiver, name, args);
        if (!declined(r)) {
            result = unwrap(std::move(r), line);
            return true;
        }
    }
    // The engine's own methods are those of its strings, maps and lists.
    if (receiver.is_string() || receiver.is_map() || receiver.is_list()) {
        auto r = call_builtin_method(*this, receiver, name, args);
        if (!declined(r)) {
            result = unwrap(std::move(r), line);
            return true;
        }
    }
    return false;
}

Value Interp::method_attribute(const Value& receiver, const std::string& name, std::uint32_t line) const {
    std::optional<Value> attr;
    if (receiver.is_object())
        attr = receiver.as_object()->get_value_by_name(name);
    else if (receiver.is_map()) {
        if (const Value* v = receiver.as_map().find(std::string_view(name))) attr = *v;
    }
    // Undefined counts as missing. A module answers each unknown name with an undefined value, and
    // the error below then speaks of a missing method.
    if (attr && !attr->is_undefined()) {
        // An object is let through without knowing whether it can be called; `call_value` finds
        // out. Other kinds cannot be, and fail here with their type.
        if (attr->is_object() || attr->is_callable()) return std::move(*attr);
        need(*attr, line);
        raise(ErrorKind::not_callable, "value of type " + std::string(attr->kind_name()) + " is not callable",
              line);
    }
    raise(ErrorKind::unknown_method, std::string(receiver.kind_name()) + " has no method named " + name,
          line);
}

// Evaluates the arguments in a fixed order: positional, `*`, keywords, `**`. `first`, when given,
// goes in front and is moved from; this is how a filter's input becomes its first argument. Names
// given twice are not looked for here, `call_macro` reports those.
Arguments Interp::eval_args(const CallArgs& args, Value* first) {
    std::vector<Value> positional;
    if (!spare_arguments_.empty()) {
        // Takes storage that an earlier call handed to `recycle`. It comes back empty, with its
        // capacity.
        positional = std::move(spare_arguments_.back());
        spare_arguments_.pop_back();
    }
    positional.reserve(args.positional.size() + (first ? 1 : 0));
    if (first) positional.push_back(std::move(*first));
    for (const auto& e : args.positional) positional.push_back(e->eval(*this));
    if (args.star) {
        Value extra = args.star->eval(*this);
        for (Value& v : iterate(extra, args.star->line)) positional.push_back(std::move(v));
    }
    std::vector<std::pair<std::string, Value>> keywords;
    keywords.reserve(args.keywords.size());
    for (const auto& [name, e] : args.keywords) keywords.emplace_back(name, e->eval(*this));
    if (args.double_star) {
        Value extra = args.double_star->eval(*this);
        if (!extra.is_map())
            raise(ErrorKind::invalid_operation, "argument after ** must be a mapping",
                  args.double_star->line);
        // Keys become texts, since keywords are matched by name; the error for a key without a
        // text gets the line of the `**` argument.
        for (const auto& [k, v] : extra.as_map().entries())
            keywords.emplace_back(text(k, args.double_star->line), v);
    }
    return Arguments(std::move(positional), std::move(keywords));
}

// Applies a filter in one of two ways. A built-in with up to three plain arguments reads them
// through pointers to where they are, without an argument list; anything else gets copies in an
// Arguments object.
Value Interp::apply_filter(const Filter& f, const Value& input) {
    const BoundCallable& cached = filter_of(f);
    if (!cached.callable) raise_unknown(*this, "filter", f.name, f.line);
    constexpr std::size_t most = 3;
    if (cached.builtin_filter && plain_positional(f.args, most)) {
        // Holds the arguments that had to be computed; the pointers of the others lead to
        // variables or constants. It must outlive `run`, which reads through them.
        Value scratch[most];
        const Value* values[most + 1] = {&input};
        for (std::size_t i = 0; i < f.args.positional.size(); ++i)
            values[i + 1] = &f.args.positional[i]->ref(*this, scratch[i]);
        // Set after the arguments are evaluated, since calls among them leave their own line here.
        line_ = f.line;
        Params p(*this, f.line, values, f.args.positional.size() + 1, f.name);
        return cached.builtin_filter->run(p);
    }
    Value first = input;
    Arguments args = eval_args(f.args, &first);
    line_ = f.line;
    Value result = unwrap(cached.callable->call(*this, args), f.line);
    recycle(args);
    return result;
}

// Clearing releases the values at once and keeps the capacity for the next call. At most eight are
// kept, which bounds the memory held by a deep chain of calls that has ended.
void Interp::recycle(Arguments& args) {
    std::vector<Value> storage = args.take_positional();
    storage.clear();
    if (spare_arguments_.size() < 8 && storage.capacity() > 0) spare_arguments_.push_back(std::move(storage));
}

// Works out once what kind of callable this is, so that later uses test a pointer. Null is
// allowed: it gives three null pointers, which the callers report as an unknown filter or test.
BoundCallable bind_callable(const Callable* c) {
    // Both built-in kinds are final, so their type alone tells them.
    bool test = c && typeid(*c) == typeid(BuiltinTest);
    bool filter = c && typeid(*c) == typeid(BuiltinFilterCallable);
    return {c, test ? static_cast<const BuiltinTest*>(c) : nullptr,
            filter ? static_cast<const BuiltinFilterCallable*>(c) : nullptr};
}

// A cache with one place for each hash of a node's address. The filter or test is looked up by
// name when the place belongs to another node, which then loses it and is looked up again at its
// next use. A lookup that finds nothing is remembered too.
template <typename Find>
const BoundCallable& Interp::cached_callable(const void* node, Find find) {
    // Nodes lie at allocation strides, which a multiplicative hash spreads over the table.
    constexpr std::size_t size = std::tuple_size_v<decltype(callables_)>;
    // The shift below keeps the top `bits` bits of the product. With a power of two these give
    // exactly the indexes of the table: 64 places take 6 bits, 0 to 63.
    static_assert(std::has_single_bit(size));
    constexpr int bits = std::countr_zero(size);
    std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(node) * 0x9E3779B97F4A7C15ull) >> (64 - bits);
    auto& slot = callables_[at];
    if (slot.node != node) slot = {node, bind_callable(find())};
    return slot.bound;
}

const BoundCallable& Interp::own_filter(const Filter& f) {
    return cached_callable(&f, [&] { return env_.find_filter(f.name); });
}

const BoundCallable& Interp::own_test(const Test& t) {
    return cached_callable(&t, [&] { return env_.find_test(t.name); });
}

void Interp::raise_output_limit(std::uint32_t line) const {
    raise(ErrorKind::limit_exceeded, "output larger than the limit of the render", line);
}

void Interp::count_written(std::size_t before, std::uint32_t line) {
    // Counts the growth of whichever output is current, so texts captured on the way count towards
    // the limit too. `before` has to be the size of that same output from before the write.
    written_ += out_->size() - before;
    if (written_ > max_output_) {
        // Takes back the piece that went over the limit before the error is raised.
        out_->resize(before);
        raise_output_limit(line);
    }
}

void Interp::print_formatted(const Value& v, std::uint32_t line) {
    // Stands before the formatter, so that an undefined value in strict mode fails whatever
    // formatter is set.
    need(v, line);
    // Written in place: a failed write fails the render, whose output is then dropped.
    std::size_t before = out_->size();
    if (formatted_)
        unwrap(env_.settings().formatter(*out_, *this, v), line);
    else if (tmpl_->escape_mode.empty())
        unwrap(write_text(*out_, v), line);
    else
        unwrap(write_default(*out_, *this, v), line);
    count_written(before, line);
}

// Writes the pieces of `a ~ b ~ c` one after the other into the output, without building the
// joined text. When that would not give the same output it returns false before evaluating
// anything, and the caller can still print the usual way.
bool Interp::print_concat(const Binary& concat, std::uint32_t line) {
    if (!plain_output()) return false;
    line_ = line;
    std::size_t before = out_->size();
    for (const Expr* piece : concat.pieces) append_text(*out_, *piece, concat.line);
    count_written(before, line);
    return true;
}

// The steps were prepared for the built-in filters. An environment with a filter of its own under
// one of these names must have that one called, so each step's name has to lead to the same
// built-in still.
bool Interp::text_steps_apply(const Filter& f) {
    if (!env_.has_own_filters()) return true;
    return std::all_of(f.text_steps.begin(), f.text_steps.end(), [&](const TextStep& step) {
        return filter_of(*step.filter).builtin_filter == step.filter->builtin.builtin_filter;
    });
}

// Runs a chain of text filters without a value between them. With three steps the first writes
// into buffer 0, the second reads that and writes into buffer 1, and the last reads buffer 1 and
// writes into `out`. There must be at least one step.
void Interp::run_text_steps(const Filter& f, std::string& out, bool& safe) {
    const auto& steps = f.text_steps;
    Value held;
    const Value& v = f.text_source->ref(*this, held);
    const std::uint32_t first_line = steps.front().filter->line;
    line_ = first_line;
    std::string scratch;
    // A view of the text inside `v` or in `scratch`, both of which have to live until the first
    // step has read it.
    std::string_view current = text(v, scratch, first_line);
    safe = v.is_safe();
    // Each step reads the text the one before wrote and writes into the other buffer.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        std::string& into = text_buffers_[i % 2];
        into.clear();
        line_ = steps[i].filter->line;
        append_text_step(*this, into, steps[i], current);
        current = into;
        // The result is safe when the input was and no step is a truncation: that one takes the
        // mark away.
        safe = safe && steps[i].kind != TextStep::Kind::truncate;
    }
    line_ = f.line;
    append_text_step(*this, out, steps.back(), current);
    safe = safe && steps.back().kind != TextStep::Kind::truncate;
}

// Prints a filtered value straight into the output, as a chain of text steps or through a built-in
// that can write. False means that nothing was evaluated or written yet, so the general path can
// start from the beginning.
bool Interp::print_filter(const Filter& f, std::uint32_t line) {
    if (!f.operand || !plain_output()) return false;
    if (!f.text_steps.empty() && text_steps_apply(f)) {
        std::size_t before = out_->size();
        bool safe = false;
        run_text_steps(f, *out_, safe);
        line_ = line;
        count_written(before, line);
        return true;
    }
    const BuiltinFilterCallable* builtin = filter_of(f).builtin_filter;
    constexpr std::size_t most = 3;
    if (!builtin || !builtin->writes() || !plain_positional(f.args, most)) return false;
    Value scratch[most + 1];
    // The filtered value is evaluated before the arguments and has the first scratch place, so
    // argument `i` uses place `i + 1` in both arrays.
    const Value* values[most + 1] = {&f.operand->ref(*this, scratch[0])};
    for (std::size_t i = 0; i < f.args.positional.size(); ++i)
        values[i + 1] = &f.args.positional[i]->ref(*this, scratch[i + 1]);
    line_ = f.line;
    Params p(*this, f.line, values, f.args.positional.size() + 1, f.name);
    std::size_t before = out_->size();
    builtin->write(p, *out_);
    line_ = line;
    count_written(before, line);
    return true;
}

// Stops at the first statement that leaves a `break` or `continue` pending. Nested bodies return
// one after the other in this way until the loop they stand in clears the request.
void Interp::exec_body(const Body& body) {
    for (const auto& s : body) {
        s->exec(*this);
        if (control != Control::none) return;
    }
}

// Runs a body with its output going to a local text. The old output is put back after a failure
// too: `Interp::call` may turn that failure into a Result, after which the render goes on, and
// `out_` would point at a text that no longer exists.
std::string Interp::capture(const Body& body) {
    std::string out;
    std::string* saved = out_;
    out_ = &out;
    try {
        exec_body(body);
    } catch (...) {
        out_ = saved;
        throw;
    }
    out_ = saved;
    return out;
}

void Interp::exec_scoped(const Body& body, const Scope& scope) {
    // Saves making a frame for the many loops that have no `else` body.
    if (body.empty()) return;
    Switch sw(*this, tmpl_, nullptr, std::make_shared<Frame>(&scope, frame_), out_);
    exec_body(body);
}

Interp::DepthGuard::DepthGuard(Interp& interp, std::uint32_t line) : in(interp) {
    if (++in.shared_->depth > in.env_.settings().limits.max_call_depth) {
        // The destructor does not run when a constructor throws, so the count is taken back by
        // hand. The depth is shared, and without this it would stay one too high.
        --in.shared_->depth;
        in.raise(ErrorKind::limit_exceeded, "maximum recursion depth exceeded", line);
    }
}

// Gives a frame for a scope, a spare one if there is any. `recycle` has emptied its slots, so the
// resize creates them anew and nothing of the former scope shows.
std::shared_ptr<Frame> Interp::scope_frame(const Scope& scope, std::shared_ptr<Frame> parent) {
    if (spare_frames_.empty()) return std::make_shared<Frame>(&scope, std::move(parent));
    auto frame = std::move(spare_frames_.back());
    spare_frames_.pop_back();
    frame->scope = &scope;
    frame->parent = std::move(parent);
    frame->slots.resize(scope.names.size());
    return frame;
}

void Interp::recycle(std::shared_ptr<Frame>&& frame) {
    // A frame is reused when this is its last handle and nothing holds it weakly, which `lent`
    // tells as the count cannot. At most eight are kept. A frame that is turned down stays with
    // the caller and is released in the normal way.
    if (frame.use_count() != 1 || frame->lent || spare_frames_.size() >= 8) return;
    frame->slots.clear();
    frame->vars.clear();
    // A waiting frame would otherwise keep the whole chain of scopes above it alive.
    frame->parent.reset();
    spare_frames_.push_back(std::move(frame));
}

Value Interp::spare_loop() {
    if (spare_loops_.empty()) return Value();
    Value loop = std::move(spare_loops_.back());
    spare_loops_.pop_back();
    return loop;
}

void Interp::recycle_loop(Value&& loop) {
    // Held by nothing else: neither another value nor a handle to the object itself.
    if (!loop.only_handle() || loop.as_object().use_count() != 1 || spare_loops_.size() >= 8) return;
    // Releases the items before the object is put aside. It must come after the test above, since
    // a loop that someone kept still has to answer with its items.
    loop_in(loop).clear();
    spare_loops_.push_back(std::move(loop));
}

void Interp::raise_iteration_limit(std::uint32_t line) const {
    raise(ErrorKind::limit_exceeded, "too many loop iterations", line);
}

Value Interp::call_macro(const MacroDef& def, const std::shared_ptr<const Template::Compiled>& owner,
                         const std::shared_ptr<Frame>& closure, Arguments& args, std::string* into) {
    // Remembered because defaults and body move `line_` on. The errors about arguments name the
    // line of the call, and the line is put back at the end.
    std::uint32_t line = line_;
    DepthGuard guard(*this, line);
    // The parent is the scope of the definition, not that of the caller, so a macro does not see
    // the variables around its call.
    auto frame = scope_frame(def.scope, closure);
    const auto& positional = args.positional();
    std::size_t n = def.params.size();
    // More arguments than parameters are allowed when the macro uses `varargs`, which then gets
    // the rest.
    if (positional.size() > n && !def.uses_varargs)
        raise(ErrorKind::too_many_arguments,
              "macro '" + def.name + "' takes not more than " + std::to_string(n) + " argument(s)", line);
    // The argument of each parameter; most macros have a few, which need no allocation.
    std::array<const Value*, 8> few{};
    std::vector<const Value*> many(n > few.size() ? n : 0, nullptr);
    const Value** given = n > few.size() ? many.data() : few.data();
    // Pointers into `args`, which therefore must not change before the parameters are bound. A
    // null left after this and the keywords means that the argument was not given.
    for (std::size_t i = 0; i < n && i < positional.size(); ++i) given[i] = &positional[i];
    Map extra_keywords;
    Value caller;
    for (const auto& [name, value] : args.keywords()) {
        auto it = std::find_if(def.params.begin(), def.params.end(),
                               [&](const MacroParam& p) { return p.name == name; });
        // A keyword is tried as a parameter, then as `caller`, then as one for `kwargs`, and
        // otherwise refused. A call block around a macro that uses neither `caller` nor `kwargs`
        // fails here for this reason.
        if (it != def.params.end()) {
            std::size_t i = static_cast<std::size_t>(it - def.params.begin());
            // Catches a parameter given by position and by name, as well as one named twice, for
            // instance once directly and once through `**`.
            if (given[i])
                raise(ErrorKind::invalid_operation,
                      "macro '" + def.name + "' got multiple values for argument '" + name + "'", line);
            given[i] = &value;
        } else if (name == "caller" && def.uses_caller) {
            caller = value;
        } else if (def.uses_kwargs) {
            extra_keywords.set(Value(name), value);
        } else {
            raise(ErrorKind::invalid_operation,
                  "macro '" + def.name + "' takes no keyword argument '" + name + "'", line);
        }
    }
    std::string out;
    {
        // Defaults are evaluated in the macro's own scope, where the parameters before them are.
        Switch sw(*this, owner.get(), owner, frame, into ? into : &out);
        // Parameters are bound from left to right, so a default may use those before it. For a
        // macro `m(a, b=2)`, the call `m(1)` binds 1 and 2, while `m()` binds an undefined `a`
        // whose hint names the parameter.
        for (std::size_t i = 0; i < n; ++i) {
            const MacroParam& p = def.params[i];
            if (given[i])
                frame->bind(p.slot, *given[i]);
            else if (p.default_value)
                frame->bind(p.slot, p.default_value->eval(*this));
            else
                frame->bind(p.slot, Value::undefined("parameter '" + p.name + "' was not provided"));
        }
        if (def.uses_varargs) {
            List rest;
            for (std::size_t i = n; i < positional.size(); ++i) rest.push_back(positional[i]);
            frame->bind(def.varargs_slot, Value(std::move(rest)));
        }
        if (def.uses_kwargs) frame->bind(def.kwargs_slot, Value(std::move(extra_keywords)));
        // Bound even when no caller was given. The undefined value makes `if caller` false, and
        // keeps the lookup from finding the caller of a macro around this one.
        if (def.uses_caller) frame->bind(def.caller_slot, caller);
        std::size_t saved_loops = loop_depth;
        // The body stands outside of any loop, whatever loop the call is made in.
        loop_depth = 0;
        exec_body(def.body);
        loop_depth = saved_loops;
        // A `break` or `continue` left pending by the body ends with the macro, so that it does
        // not act on the loop of the caller.
        control = Control::none;
    }
    // Comes after the block, where the frame was current and had a second handle.
    recycle(std::move(frame));
    line_ = line;
    // With `into` the body has already written where it should, and there is no text to return.
    if (into) return Value();
    return owner->escape_mode.empty() ? Value(std::move(out)) : Value::safe(std::move(out));
}

// Null means not found, and the caller decides whether that is an error. Of a list the first name
// that exists wins, and entries that are not texts are passed over.
std::shared_ptr<const Template> Interp::find_template(const Value& name, std::uint32_t line) const {
    if (name.is_list()) {
        for (const Value& n : name.as_list())
            if (n.is_string())
                if (auto t = env_.find_template(n.as_string())) return t;
        return nullptr;
    }
    need(name, line);
    if (!name.is_string()) raise(ErrorKind::unknown_template, "template name must be a string", line);
    return env_.find_template(name.as_string());
}

// Runs another template in place, writing into the same output. With context its root frame has
// the current frame as parent, so it sees the names around the include; without, it has no parent
// and sees its own names and the globals.
void Interp::include(const Include& inc) {
    Value name = inc.name->eval(*this);
    auto tmpl = find_template(name, inc.line);
    if (!tmpl) {
        if (inc.ignore_missing) return;
        raise(ErrorKind::unknown_template, "template '" + text_of(name).value_or("") + "' not found",
              inc.line);
    }
    DepthGuard guard(*this, inc.line);
    auto root = std::make_shared<Frame>(&tmpl->compiled().scope, inc.with_context ? frame_ : nullptr);
    // This handle shares the ownership of the template but points at its compiled part, so macros
    // defined in there can keep the template alive.
    auto owner = std::shared_ptr<const Template::Compiled>(tmpl, &tmpl->compiled());
    Switch sw(*this, &tmpl->compiled(), owner, root, out_);
    exec_body(tmpl->compiled().body);
}

// Evaluates a template and gives its top-level names as a module. What is imported without context
// does not depend on the scope of the import, so the module is kept and given again; with context
// it is evaluated anew each time.
Value Interp::import_module(const Value& name, bool with_context, std::uint32_t line) {
    need(name, line);
    std::string key = name.is_string() ? name.as_string() : std::string();
    if (!with_context) {
        auto it = shared_->modules.find(key);
        if (it != shared_->modules.end()) return it->second;
    }
    auto tmpl = find_template(name, line);
    if (!tmpl) raise(ErrorKind::unknown_template, "template '" + key + "' not found", line);
    DepthGuard guard(*this, line);
    auto root = std::make_shared<Frame>(&tmpl->compiled().scope, with_context ? frame_ : nullptr);
    // The importing frame will hold the module, the module its root, and the root the importing
    // frame as its parent. The destructor cuts that circle, and needs this list to find the roots.
    if (with_context) shared_->context_modules.push_back(root);
    std::string body;
    {
        // The compiled template must outlive the macros it exports.
        auto owner = std::shared_ptr<const Template::Compiled>(tmpl, &tmpl->compiled());
        Switch sw(*this, &tmpl->compiled(), owner, root, &body);
        std::size_t saved_loops = loop_depth;
        loop_depth = 0;
        exec_body(tmpl->compiled().body);
        loop_depth = saved_loops;
    }
    Map exports;
    // The exports are copied when the template has run to its end, so they have the final value of
    // each name. Changes that macros make to their scope later do not show in them.
    root->each([&](std::string_view k, const Value& v) { exports.set(Value(k), v); });
    Value module(std::shared_ptr<const Object>(
        std::make_shared<ModuleObject>(key, std::move(exports), std::move(body), root)));
    // Kept once everything has worked: an import that failed is tried again the next time.
    if (!with_context) shared_->modules.emplace(key, module);
    return module;
}

// Turns the thrown Failure into a Result, so that no exception of the engine reaches the caller.
Result<void> Interp::run() {
    try {
        exec_body(tmpl_->body);
        return {};
    } catch (Failure& f) {
        return std::unexpected(std::move(f.error));
    }
}

// Renders a template from inside a running one. The root frame has no parent, so the template sees
// the given context and the globals, not the names of the running template; context keys that are
// not texts are left out. Depth and output limits still count together with the outer render.
Result<std::string> Interp::render(const Template& tmpl, const Value& context) {
    auto root = std::make_shared<Frame>(&tmpl.compiled().scope);
    if (context.is_map())
        for (const auto& [k, v] : context.as_map().entries())
            if (k.is_string()) root->set(k.as_string(), v);
    std::string out;
    try {
        // Inside the try block, so that a render nested too deep comes back as a failed Result
        // like any other failure.
        DepthGuard guard(*this, line_);
        auto owner =
            std::shared_ptr<const Template::Compiled>(std::make_shared<Template>(tmpl), &tmpl.compiled());
        Switch sw(*this, &tmpl.compiled(), owner, root, &out);
        std::size_t saved_loops = loop_depth;
        loop_depth = 0;
        exec_body(tmpl.compiled().body);
        loop_depth = saved_loops;
    } catch (Failure& f) {
        return std::unexpected(std::move(f.error));
    }
    return out;
}

Result<Value> Interp::module(std::string_view template_name) {
    try {
        return import_module(Value(template_name), false, line_);
    } catch (Failure& f) {
        return std::unexpected(std::move(f.error));
    }
}

// The way in for functions and objects that call back into the engine, which get failures as a
// Result. The line is that of the call being carried out.
Result<Value> Interp::call(const Value& callee, Arguments& args) {
    try {
        return call_value(callee, args, line_);
    } catch (Failure& f) {
        return std::unexpected(std::move(f.error));
    }
}

// ---- expressions ----

Value Literal::eval(Interp&) const { return value; }

namespace {

// Kept apart from the name reads, which then need no stack frame of their own.
[[gnu::cold]] Value undefined_name(const std::string& name) {
    return Value::undefined("'" + name + "' is undefined");
}

}  // namespace

// An unknown name is no failure yet. The undefined value names the variable, and where it is used
// decides whether it raises, so `x is defined` works in strict mode.
Value Name::eval(Interp& in) const {
    if (const Value* v = in.find_name(*this)) return *v;
    return undefined_name(name);
}

// Gives a reference to the value where it lives, and uses `scratch` for one that had to be made.
// Callers rely on this rule: comparing the address with that of the scratch tells them whether
// they may move the value or must copy it.
const Value& Name::ref(Interp& in, Value& scratch) const {
    if (const Value* v = in.find_nearest(*this)) return *v;
    return ref_further(in, scratch);
}

const Value& Name::ref_further(Interp& in, Value& scratch) const {
    if (const Value* v = in.find_name_in_all(*this)) return *v;
    scratch = undefined_name(name);
    return scratch;
}

Value ListExpr::eval(Interp& in) const {
    List out;
    out.reserve(items.size());
    for (const auto& e : items) out.push_back(e->eval(in));
    return Value(std::move(out));
}

Value DictExpr::eval(Interp& in) const {
    Map out;
    for (const auto& [k, v] : items) {
        Value key = k->eval(in);
        // Checked before the entry's value is evaluated, so an undefined key in strict mode is the
        // first thing reported.
        in.need(key, k->line);
        out.set(std::move(key), v->eval(in));
    }
    return Value(std::move(out));
}

namespace {

// The loop object behind `loop`, found without a dynamic cast.
const LoopObject* as_loop(const Value& v) {
    if (!v.is_object()) return nullptr;
    const Object& o = *v.as_object();
    // The class is final, so comparing the exact type is enough and the cast needs no further
    // check.
    return typeid(o) == typeid(LoopObject) ? static_cast<const LoopObject*>(&o) : nullptr;
}

}  // namespace

Value GetAttr::eval(Interp& in) const {
    Value scratch;
    return ref(in, scratch);
}

const Value& GetAttr::ref(Interp& in, Value& scratch) const {
    Value held;
    return member(in, object->ref(in, held), held, scratch);
}

// Reads the attribute of `o`. `held` is the scratch that `o` may lie in: it dies with the calling
// expression, so a reference into it must not be returned. The result is a reference into a
// lasting map, or `scratch`.
const Value& GetAttr::member(Interp& in, const Value& o, const Value& held, Value& scratch) const {
    if (field >= 0)
        if (const LoopObject* loop = as_loop(o)) {
            scratch = loop->field(field);
            return scratch;
        }
    // An entry of a map that lives on without this expression.
    std::size_t at = position.load(std::memory_order_relaxed);
    // The place where this node found the name last time. It is atomic because threads may render
    // the same compiled template at once; relaxed order is enough, as nothing else is published
    // with it.
    const std::size_t guessed = at;
    const Value* found = nullptr;
    if (&o != &held && o.is_map()) {
        found = o.as_map().find_near(name, at);
    } else if (const auto* ns = o.object_as<NamespaceObject>(); ns && ns->read(name, at, scratch)) {
        found = &scratch;
    }
    if (found) {
        // Stored when the place has changed only, so that a steady hint costs no write to memory
        // that other threads read.
        if (at != guessed) position.store(at, std::memory_order_relaxed);
        return *found;
    }
    // The way for temporary maps, other objects and names that were not found. It copies the
    // value, or makes the undefined one, into the scratch.
    scratch = in.get_attr(o, name, line);
    return scratch;
}

bool GetAttr::truth(Interp& in, std::uint32_t at) const {
    Value held;
    const Value& o = object->ref(in, held);
    // Answers `loop.first`, `loop.last` and `loop.revindex0` without building a value. The other
    // fields go on to `member`, which the object already evaluated is passed to, so it is not
    // evaluated twice.
    if (field >= 0)
        if (const LoopObject* loop = as_loop(o))
            if (auto known = loop->field_truth(field)) return *known;
    Value scratch;
    return in.test(member(in, o, held, scratch), at);
}

Value GetItem::eval(Interp& in) const {
    Value held, key_held;
    const Value& o = object->ref(in, held);
    return in.get_item(o, key->ref(in, key_held), line);
}

const Value& GetItem::ref(Interp& in, Value& scratch) const {
    Value held, key_held;
    const Value& o = object->ref(in, held);
    const Value& k = key->ref(in, key_held);
    // A reference is given when the map lives on outside this expression. Error and undefined keys
    // are left to `get_item`, which raises for them where the mode asks for it.
    if (&o != &held && o.is_map() && !k.is_error() && !k.is_undefined())
        if (const Value* v = o.as_map().find(k)) return *v;
    scratch = in.get_item(o, k, line);
    return scratch;
}

Value Slice::eval(Interp& in) const {
    Value o = object->eval(in);
    in.need(o, line);
    if (o.is_undefined()) {
        // Jinja's chainable undefined gives itself for any item, a slice too, whatever its bounds.
        for (const ExprPtr* e : {&start, &stop, &step})
            if (*e) (*e)->eval(in);
        return o;
    }
    // An absent bound and `none` both mean "not given". A boolean is refused here, unlike as a
    // plain index.
    auto bound = [&](const ExprPtr& e) -> std::optional<Int> {
        if (!e) return std::nullopt;
        Value v = e->eval(in);
        if (v.is_none()) return std::nullopt;
        if (!v.is_integer())
            in.raise(ErrorKind::invalid_operation, "slice indices must be integers or none", line);
        return v.as_integer();
    };
    std::optional<Int> a = bound(start), b = bound(stop), s = bound(step);
    Int st = s.value_or(1);
    if (st == 0) in.raise(ErrorKind::invalid_operation, "slice step cannot be zero", line);
    bool is_text = o.is_string();
    List items;
    // Texts are sliced by code point: they are taken apart here and joined again at the end, so no
    // character is cut in half.
    if (is_text) {
        for (auto& c : split_code_points(o.as_string())) items.emplace_back(std::move(c));
    } else {
        items = in.iterate(o, line);
    }
    Int n = static_cast<Int>(items.size());
    auto clamp = [&](std::optional<Int> v, Int dflt) {
        // Negative bounds count from the end, and what lies outside is moved to the edge. For a
        // negative step the edges are -1, before the first item, and n - 1, so that the walk down
        // can include item 0.
        if (!v) return dflt;
        Int x = *v < 0 ? *v + n : *v;
        if (st > 0) return std::clamp<Int>(x, 0, n);
        return std::clamp<Int>(x, -1, n - 1);
    };
    // Of `abcde`, `[1:-1]` goes from 1 to -1 + 5 = 4 and gives `bcd`. `[::-1]` goes from 4 down to
    // -1 and gives `edcba`. The end itself is left out in both directions.
    Int from = clamp(a, st > 0 ? 0 : n - 1), to = clamp(b, st > 0 ? n : -1);
    List out;
    for (Int i = from; st > 0 ? i < to : i > to; i += st) out.push_back(items[static_cast<std::size_t>(i)]);
    if (!is_text) return Value(std::move(out));
    std::string s2;
    for (const Value& c : out) s2 += c.as_string();
    return Value(std::move(s2));
}

Binary::Binary(std::uint32_t l, BinaryOp o, ExprPtr a, ExprPtr b)
    : Expr(l, o == BinaryOp::concat ? PrintShape::concat : PrintShape::other),
      op(o),
      left(std::move(a)),
      right(std::move(b)) {
    if (op != BinaryOp::concat) return;
    // The chain is built from the left, `(a ~ b) ~ c`: the left operand has its pieces already.
    if (left->shape == PrintShape::concat)
        pieces = static_cast<const Binary&>(*left).pieces;
    else
        pieces.push_back(left.get());
    // The right operand is one piece even if it is a chain in brackets: `a ~ (b ~ c)` has two
    // pieces and `a ~ b ~ c` three. The pieces are plain pointers to expressions that `left` and
    // `right` own.
    pieces.push_back(right.get());
}

Value Binary::eval(Interp& in) const {
    if (op == BinaryOp::concat) {
        // A chain `a ~ b ~ c` builds one text, left to right.
        std::string out;
        for (const Expr* piece : pieces) in.append_text(out, *piece, line);
        return Value(std::move(out));
    }
    Value held_a, held_b;
    const Value& a = left->ref(in, held_a);
    const Value& b = right->ref(in, held_b);
    // Relies on the order of the enumeration, in which the comparisons come from `eq` on. An
    // arithmetic operator added after it would be taken for a comparison.
    if (op >= BinaryOp::eq) return Value(compare_values(in, op, a, b, line));
    return in.operate(op, a, b, line);
}

Value Compare::eval(Interp& in) const { return Value(truth(in, line)); }

bool Compare::truth(Interp& in, std::uint32_t) const {
    // Each operand is read where it is; two scratch values take turns for the ones evaluated.
    Value held[3];
    const Value* a = &first->ref(in, held[2]);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto& [op, e] = rest[i];
        // In `a < b < c < d` the operands use the places 2, 0, 1 and 0. The one before is thus
        // still intact when the next is evaluated, and each operand is evaluated once though it is
        // compared twice. The first comparison that fails ends the chain.
        const Value& b = e->ref(in, held[i % 2]);
        if (!compare_values(in, op, *a, b, line)) return false;
        a = &b;
    }
    return true;
}

// The default for expressions without a shorter way to their truth: the value is read where it
// lies and tested, and an undefined one raises in strict mode.
bool Expr::truth(Interp& in, std::uint32_t at) const {
    Value scratch;
    return in.test(ref(in, scratch), at);
}

bool And::truth(Interp& in, std::uint32_t at) const { return left->truth(in, line) && right->truth(in, at); }

bool Or::truth(Interp& in, std::uint32_t at) const { return left->truth(in, line) || right->truth(in, at); }

// Gives the operand that decided, not a boolean, as in Python: `0 and x` is 0 and `2 and x` is x.
// The right side is evaluated when the left one is true.
Value And::eval(Interp& in) const {
    Value a = left->eval(in);
    if (!in.test(a, line)) return a;
    return right->eval(in);
}

// The counterpart of `and`: `0 or 5` is 5 and `2 or 5` is 2, without evaluating the right side.
Value Or::eval(Interp& in) const {
    Value a = left->eval(in);
    if (in.test(a, line)) return a;
    return right->eval(in);
}

Value Not::eval(Interp& in) const { return Value(truth(in, line)); }

Value Negate::eval(Interp& in) const {
    Value v = operand->eval(in);
    in.need(v, line);
    // Refused in lenient mode too, like the operands of the binary operators.
    if (v.is_undefined()) in.raise_undefined(v, line);
    if (!numeric(v))
        in.raise(ErrorKind::invalid_operation,
                 "bad operand type for unary " + std::string(negative ? "-" : "+") + ": '" +
                     std::string(v.kind_name()) + "'",
                 line);
    // A plus turns a boolean into an integer, so `+true` is 1, and leaves numbers as they are.
    if (!negative) return v.is_bool() ? Value(as_int(v)) : v;
    if (v.is_float()) return Value(-v.as_float());
    Int i = as_int(v);
    // The smallest integer has no positive counterpart, and negating it would be undefined
    // behaviour.
    if (i == std::numeric_limits<Int>::min())
        in.raise(ErrorKind::invalid_operation, "integer overflow", line);
    return Value(-i);
}

Value CondExpr::eval(Interp& in) const {
    Value scratch;
    return ref(in, scratch);
}

// Evaluates the chosen branch and not the other. Without an `else` the result refers to a static
// value, which outlives the scratch and the caller.
const Value& CondExpr::ref(Interp& in, Value& scratch) const {
    if (test->truth(in, line)) return then->ref(in, scratch);
    if (otherwise) return otherwise->ref(in, scratch);
    // Jinja gives a lenient undefined here, which prints nothing even in strict mode.
    static const Value nothing("");
    return nothing;
}

// The callee is evaluated before its arguments. Their storage is given back after a successful
// call; a failure simply drops it.
Value Call::eval(Interp& in) const {
    Value f = callee->eval(in);
    Arguments a = in.eval_args(args);
    Value result = in.call_value(f, a, line);
    in.recycle(a);
    return result;
}

Value MethodCall::eval(Interp& in) const {
    Value r = receiver->eval(in);
    Arguments a = in.eval_args(args);
    Value result = in.call_method(r, name, a, line);
    in.recycle(a);
    return result;
}

Value Filter::eval(Interp& in) const {
    // A chain of text filters runs as a whole from its source. Otherwise the operand is evaluated
    // first, which may itself be a filter, and this one is applied to it.
    if (!text_steps.empty() && in.text_steps_apply(*this)) {
        std::string out;
        bool safe = false;
        in.run_text_steps(*this, out, safe);
        return safe ? Value::safe(std::move(out)) : Value(std::move(out));
    }
    Value scratch;
    return in.apply_filter(*this, operand->ref(in, scratch));
}

Value Test::eval(Interp& in) const { return Value(truth(in, line)); }

// Chooses among three ways to run a test: a built-in without arguments, a built-in with up to two
// plain ones, both reading values where they lie, and the general call with an argument list.
bool Test::truth(Interp& in, std::uint32_t) const {
    const BoundCallable& cached = in.test_of(*this);
    const Callable* t = cached.callable;
    const BuiltinTest* builtin = cached.builtin_test;
    if (!t) raise_unknown(in, "test", name, line);
    if (builtin && plain_positional(args, 0)) {
        // The common `x is string`: just the tested value.
        Value scratch;
        const Value* value = &operand->ref(in, scratch);
        in.current_line() = line;
        TestArgs test_args(in, line, &value, 1);
        // The inequality negates the result when `negated` is set: `x is not string` for a text
        // compares true with true and gives false.
        return negated != builtin->run(test_args);
    }
    constexpr std::size_t most = 2;
    if (builtin && plain_positional(args, most)) {
        Value scratch[most + 1];
        const Value* values[most + 1];
        for (std::size_t i = 0; i < args.positional.size(); ++i)
            values[i + 1] = &args.positional[i]->ref(in, scratch[i + 1]);
        // The tested value comes first in the array but is evaluated after the arguments, the same
        // order as in the general way below.
        values[0] = &operand->ref(in, scratch[0]);
        in.current_line() = line;
        TestArgs test_args(in, line, values, args.positional.size() + 1);
        bool b = builtin->run(test_args);
        return negated ? !b : b;
    }
    Arguments a = in.eval_args(args);
    a.positional().insert(a.positional().begin(), operand->eval(in));
    in.current_line() = line;
    // A test from outside may return any value, so its truth is taken, by the same rules as in a
    // condition.
    Value r = in.unwrap(t->call(in, a), line);
    bool b = in.test(r, line);
    return negated ? !b : b;
}

// ---- statements ----

void Output::exec(Interp& in) const { in.write(text, line); }

namespace {

// Null for anything that is not a macro. The type is compared exactly, which the final class
// allows.
const MacroValue* as_macro(const Value& v) {
    if (!v.is_callable()) return nullptr;
    const Callable& c = *v.as_callable();
    return typeid(c) == typeid(MacroValue) ? static_cast<const MacroValue*>(&c) : nullptr;
}

// A printed call of a macro whose text would print as it is (no formatter, and no escaping of
// it): the body writes straight into the output. Anything else is called and printed.
void print_call(Interp& in, const Value& callee, Arguments& args, std::uint32_t call_line,
                std::uint32_t line) {
    const MacroValue* macro = as_macro(callee);
    if (macro && !in.environment().settings().formatter &&
        (in.current().escape_mode.empty() || macro->safe_text())) {
        // Set by hand because `call_value`, which would do it, is passed by. `call_macro` reads
        // the line of the call from here.
        in.current_line() = call_line;
        macro->call_into(in, args, in.output());
    } else {
        Value result = in.call_value(callee, args, call_line);
        in.print(result, line);
    }
    in.recycle(args);
}

}  // namespace

// Tries the shorter ways to print in turn: a call, a method, a filter and a `~` chain can write
// straight into the output. The latter two return false before any evaluation, so the general way
// at the end does not evaluate a thing twice.
void Print::exec(Interp& in) const {
    if (call) {
        Value callee = call->callee->eval(in);
        Arguments a = in.eval_args(call->args);
        print_call(in, callee, a, call->line, line);
        return;
    }
    if (method) {
        Value receiver = method->receiver->eval(in);
        Arguments a = in.eval_args(method->args);
        Value result;
        // A real method gives a value to print. When nobody answers, the attribute of that name is
        // called with the same arguments, so that a macro such as `lib.m(1)` can still write
        // straight into the output.
        if (in.answer_method(receiver, method->name, a, method->line, result)) {
            in.recycle(a);
            in.print(result, line);
            return;
        }
        print_call(in, in.method_attribute(receiver, method->name, method->line), a, method->line, line);
        return;
    }
    if (filter && in.print_filter(*filter, line)) return;
    if (concat && in.print_concat(*concat, line)) return;
    Value scratch;
    in.print(expr->ref(in, scratch), line);
}

void If::exec(Interp& in) const {
    for (const auto& [test, body] : branches) {
        if (test->truth(in, test->line)) {
            in.exec_body(body);
            return;
        }
    }
    // Reached when no test held. An empty body does nothing, so an `if` without `else` needs no
    // case of its own.
    in.exec_body(otherwise);
}

void For::exec(Interp& in) const {
    // Evaluated in the scope around the loop, before its frame exists, so the loop's own names are
    // not visible here.
    Value items = iterable->eval(in);
    const For* saved = in.current_loop;
    in.current_loop = this;
    // The outermost level has depth 1; `loop(...)` adds one for each level below.
    run_loop(in, *this, items, 1, nullptr);
    in.current_loop = saved;
}

// The two shorter ways for namespaces return false before they evaluate the new value. The general
// way after them can therefore start afresh.
void Set::exec(Interp& in) const {
    if (!appended.empty() && in.append_to_namespace(*this)) return;
    if (accumulated && in.accumulate_in_namespace(*this)) return;
    if (target.items.empty() && target.attribute.empty()) {
        // A value that lives on elsewhere is copied once, into the slot.
        Value scratch;
        const Value& v = value->ref(in, scratch);
        // A value computed for this statement is moved into the slot; one that lives elsewhere is
        // copied, as it still belongs there.
        in.frame()->bind(target.slot, &v == &scratch ? std::move(scratch) : Value(v));
        return;
    }
    in.assign(target, value->eval(in), line);
}

// Handles `set ns.a = ns.a ~ x` by adding to the text in place. In a loop this copies each added
// piece, where the general way would copy the whole text at every step.
bool Interp::append_to_namespace(const Set& s) {
    const Value* ns = find_name(*s.target.space);
    const auto* object = ns ? ns->object_as<NamespaceObject>() : nullptr;
    if (!object || !object->holds_text(s.target.attribute)) return false;
    // The pieces are evaluated before `append` takes the namespace's lock. They may read the same
    // namespace, and would wait forever for a lock their own thread holds.
    std::string tail;
    for (const Expr* piece : s.appended) append_text(tail, *piece, s.line);
    object->append(s.target.attribute, tail);
    return true;
}

// Handles `set ns.a = ns.a + x` and its kin with one lookup of the namespace. It needs no growing
// text and works for any operator that `arithmetic` knows.
bool Interp::accumulate_in_namespace(const Set& s) {
    const Value* ns = find_name(*s.target.space);
    const auto* object = ns ? ns->object_as<NamespaceObject>() : nullptr;
    if (!object) return false;
    // The steps of the general path in its order: `ns.a` is read, then x is evaluated (which may
    // change `ns.a`: the value read is kept), then the result is stored.
    const Binary& sum = *s.accumulated;
    // The left operand is the read of the same attribute, so its remembered position serves here
    // and is kept up to date for it.
    auto& position = static_cast<const GetAttr&>(*sum.left).position;
    std::size_t at = position.load(std::memory_order_relaxed);
    Value current;
    // A missing, undefined or error value is left to the general way, which raises the fitting
    // message. Nothing has been evaluated yet.
    if (!object->read(s.target.attribute, at, current) || current.is_undefined() || current.is_error())
        return false;
    position.store(at, std::memory_order_relaxed);
    Value held;
    const Value& operand = sum.right->ref(*this, held);
    need(operand, sum.line);
    if (operand.is_undefined()) raise_undefined(operand, sum.line);
    // Both operands have been checked here, which is what `arithmetic` asks for.
    object->set(s.target.attribute, arithmetic(*this, sum.op, current, operand, sum.line));
    return true;
}

namespace {

// A call in a chain of `~`: a macro's body writes straight into the text being built.
void append_call(Interp& in, std::string& out, const Call& call, std::uint32_t line) {
    Value callee = call.callee->eval(in);
    Arguments a = in.eval_args(call.args);
    // Unlike a printed call, this needs no look at the escape mode: the text being joined is
    // plain, and a macro's result would be appended unchanged.
    if (const MacroValue* macro = as_macro(callee)) {
        in.current_line() = call.line;
        macro->call_into(in, a, &out);
    } else {
        Value result = in.call_value(callee, a, call.line);
        in.need(result, line);
        in.unwrap(write_text(out, result), line);
    }
    in.recycle(a);
}

}  // namespace

// Adds the text of one piece of a `~` chain. Nothing is escaped here. A text is appended straight
// from where it lives, other values are written in their text form, and an undefined one raises in
// strict mode.
void Interp::append_text(std::string& out, const Expr& e, std::uint32_t line) {
    if (e.shape == PrintShape::call) {
        append_call(*this, out, static_cast<const Call&>(e), line);
        return;
    }
    Value scratch;
    const Value& v = need(e.ref(*this, scratch), line);
    if (v.is_string()) {
        out += v.as_string();
        return;
    }
    unwrap(write_text(out, v), line);
}

void SetBlock::exec(Interp& in) const {
    std::string text = in.capture(body);
    // With an escape mode the captured text has gone through the escaping of each print in the
    // body. The safe mark keeps it from being escaped again.
    Value v = in.current().escape_mode.empty() ? Value(std::move(text)) : Value::safe(std::move(text));
    // Each filter gets the result of the one before, from left to right.
    for (const auto& f : filters) v = in.apply_filter(*f, v);
    in.assign(target, std::move(v), line);
}

void Macro::exec(Interp& in) const {
    // The macro takes the current frame as its closure and is bound in that same frame. It looks
    // names up when it is called, so it also sees those set after its definition.
    auto owner = in.current_owner();
    in.frame()->bind(
        slot, Value(std::shared_ptr<const Callable>(std::make_shared<MacroValue>(def, owner, in.frame()))));
}

void CallBlock::exec(Interp& in) const {
    // The body of the block becomes a macro defined in the current scope. When the called macro
    // runs `caller()`, the body therefore sees the names around the call block and not those of
    // the macro.
    Value caller_value(std::shared_ptr<const Callable>(
        std::make_shared<MacroValue>(caller, in.current_owner(), in.frame())));
    Value v;
    if (const auto* method = dynamic_cast<const MethodCall*>(call.get())) {
        Value receiver = method->receiver->eval(in);
        Arguments a = in.eval_args(method->args);
        // Passed as a keyword of a fixed name, which `call_macro` recognises for macros that use
        // it. It follows the evaluated arguments, so these are complete before it is added.
        a.push_keyword("caller", std::move(caller_value));
        v = in.call_method(receiver, method->name, a, line);
    } else {
        const auto& plain = static_cast<const Call&>(*call);
        Value callee = plain.callee->eval(in);
        Arguments a = in.eval_args(plain.args);
        a.push_keyword("caller", std::move(caller_value));
        v = in.call_value(callee, a, line);
    }
    in.print(v, line);
}

void FilterBlock::exec(Interp& in) const {
    // As in a set block, the captured text is already escaped where a mode is set, and is marked
    // so.
    std::string text = in.capture(body);
    Value v = in.current().escape_mode.empty() ? Value(std::move(text)) : Value::safe(std::move(text));
    for (const auto& f : filters) v = in.apply_filter(*f, v);
    in.print(v, line);
}

void With::exec(Interp& in) const {
    auto frame = std::make_shared<Frame>(&scope, in.frame());
    std::vector<Value> values;
    // All values are evaluated before the switch to the new frame. In `with a = 1, b = a` the
    // second one reads the `a` from outside, not the one being set.
    for (const auto& [t, e] : assignments) values.push_back(e->eval(in));
    Interp::Switch sw(in, &in.current(), nullptr, frame, in.output());
    for (std::size_t i = 0; i < assignments.size(); ++i)
        in.assign(assignments[i].first, std::move(values[i]), line);
    in.exec_body(body);
}

// Evaluated for its effect. The result is dropped unseen, so an undefined one does not raise even
// in strict mode.
void Do::exec(Interp& in) const { (void)expr->eval(in); }

void Include::exec(Interp& in) const { in.include(*this); }

void Import::exec(Interp& in) const {
    in.frame()->bind(slot, in.import_module(name->eval(in), with_context, line));
}

void FromImport::exec(Interp& in) const {
    Value module = in.import_module(name->eval(in), with_context, line);
    const Object& m = *module.as_object();
    // A name that the module does not export is bound to an undefined value with the module's
    // hint, so the import itself succeeds and the use of the name may fail. The slot belongs to
    // the name in this template, which may differ from the exported one.
    for (std::size_t i = 0; i < names.size(); ++i)
        in.frame()->bind(slots[i], m.get_value_by_name(names[i].first).value_or(Value()));
}

void LoopControl::exec(Interp& in) const {
    // Nothing is jumped here: `exec_body` sees the request after this statement, and `run_loop`
    // acts on it and clears it.
    in.control = is_break ? Interp::Control::brk : Interp::Control::cont;
}

// ---- the engine's default output ----

Result<void> write_default(std::string& out, State& state, const Value& value) {
    // Undefined prints as nothing. Printing in strict mode does not get this far with one, as
    // `print_formatted` raises first.
    if (value.is_undefined()) return {};
    // `html` is the one mode that escapes here; under any other name the text goes out as it is.
    if (state.escape_mode() != "html" || value.is_safe()) return write_text(out, value);
    // Written aside first because escaping reads a finished text. The output would already hold
    // earlier text that must not be escaped again.
    std::string text;
    if (auto r = write_text(text, value); !r) return r;
    escape_html(out, text);
    return {};
}

// Replaces the five characters that have a meaning in HTML text and quoted attributes. It goes
// once over the input, so the ampersands it writes are not escaped themselves. Bytes of longer
// UTF-8 characters match no case and pass unchanged.
void escape_html(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

// ---- module and namespace values for the built-ins ----

Value make_namespace(Interp& in, Map entries) {
    auto ns = std::make_shared<const NamespaceObject>(std::move(entries));
    // The render keeps a weak handle to each namespace, so that it can empty those that hold
    // themselves when it ends.
    in.track_namespace(ns);
    return Value(std::shared_ptr<const Object>(std::move(ns)));
}

void Interp::track_namespace(const std::shared_ptr<const NamespaceObject>& ns) {
    auto& list = shared_->namespaces;
    // Forget the ones already gone, so that a loop making namespaces keeps the list short.
    if (list.size() >= 64 && list.size() == list.capacity())
        std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    // Weak, so that being on the list does not keep a namespace alive. The cleaning above runs
    // when the vector is full and would grow, which spreads its cost over many additions.
    list.push_back(ns);
}

// A module made outside of any render outlives the interpreter that evaluated it. Its namespaces
// go over to it, and the list is emptied so that the destructor does not clear what the module's
// macros still use.
void Interp::hand_namespaces_to(const Value& module) {
    if (const auto* m = module.object_as<ModuleObject>()) m->own_namespaces(std::move(shared_->namespaces));
    shared_->namespaces.clear();
}

Interp::~Interp() {
    // Breaks the circles that counting handles cannot: namespaces lose their entries, and the
    // roots of modules imported with context lose the link to the frame that imported them.
    // Objects already gone are skipped.
    clear_namespaces(shared_->namespaces);
    for (auto& weak : shared_->context_modules)
        if (auto root = weak.lock()) root->parent.reset();
}

}  // namespace jinja
