/*
 * Compiles source text into templates, renders them, and resolves names through a chain of
 * environments. A lookup tries the environment's own table, then follows next_ through its bases
 * to one process-wide table of built-ins, where next_ is null. Compiling hands the source and the
 * settings to the parser. Rendering, evaluating a module and calling a value each set up a local
 * Interp with its own root frame and output string, so concurrent renders share only the
 * environment and the compiled trees. Registration must be finished before that sharing starts,
 * since the tables are read without a lock.
 */
#include "lib/jinja/environment.h"

#include "lib/jinja/interpreter.h"
#include "lib/jinja/parser.h"

namespace jinja {

const std::string& Template::name() const { return compiled_->name; }

Environment::Environment(Settings settings) : settings_(std::move(settings)), next_(&builtins()) {}

// `base` must not be null. Members are initialized in the order of their declaration:
// unknown_method_ is copied before `base` is moved from, and next_ and the flags read base_ after
// it is set. The flags are snapshots that already include the base's own bases, so a filter added
// to the base later would be found by name but not reported by has_own_filters.
Environment::Environment(Settings settings, std::shared_ptr<const Environment> base)
    : settings_(std::move(settings)),
      unknown_method_(base->unknown_method_),
      base_(std::move(base)),
      next_(base_.get()),
      base_has_filters_(base_->has_own_filters()),
      base_has_tests_(base_->has_own_tests()) {}

// Must not reach builtins(), directly or through the register functions: the static there is still
// being initialized by this constructor. The null next_ ends every lookup chain.
Environment::Environment(BuiltinsTag) : next_(nullptr) {
    register_filters(*this);
    register_tests(*this);
    register_globals(*this);
}

const Environment& Environment::builtins() {
    // Never destroyed: environments of static objects may still read it at exit.
    static const Environment* const tables = new Environment(BuiltinsTag{});
    return *tables;
}

Environment::~Environment() = default;

void Environment::add_global(std::string name, Value value) { globals_[std::move(name)] = std::move(value); }

void Environment::add_function(std::string name, Function f) {
    // The name is copied here because it is still needed as the key below. Functions live in the
    // same table as globals, so either kind replaces the other under one name.
    Value v = make_function(name, std::move(f));
    globals_[std::move(name)] = std::move(v);
}

void Environment::add_filter(std::string name, Function f) {
    Value v = make_function(name, std::move(f));
    filters_[std::move(name)] = v.as_callable();
}

void Environment::add_test(std::string name, Function f) {
    Value v = make_function(name, std::move(f));
    tests_[std::move(name)] = v.as_callable();
}

void Environment::set_test(std::string name, std::shared_ptr<const Callable> test) {
    tests_[std::move(name)] = std::move(test);
}

void Environment::set_filter(std::string name, std::shared_ptr<const Callable> filter) {
    filters_[std::move(name)] = std::move(filter);
}

void Environment::set_unknown_method(UnknownMethod callback) { unknown_method_ = std::move(callback); }

Result<void> Environment::add_template(std::string name, std::string source) {
    // On a syntax error nothing is stored, and a template registered earlier under this name
    // stays.
    auto t = compile(name, std::move(source));
    if (!t) return std::unexpected(t.error());
    add_template(std::move(name), std::move(*t));
    return {};
}

void Environment::add_template(std::string name, std::shared_ptr<const Template> compiled) {
    templates_[std::move(name)] = std::move(compiled);
}

Result<std::shared_ptr<const Template>> Environment::compile(std::string name, std::string source) const {
    return compile(std::move(name), {}, std::make_shared<const std::string>(std::move(source)));
}

Result<std::shared_ptr<const Template>> Environment::compile(
    std::string name, std::string_view prefix, std::shared_ptr<const std::string> source) const {
    // The prefix is only a view, so it is copied into a string that the tree can hold; an empty
    // one becomes null. The source is passed on by its shared pointer, without a copy.
    auto compiled = parse_template(std::move(name),
                                   prefix.empty() ? nullptr : std::make_shared<const std::string>(prefix),
                                   std::move(source), settings_);
    if (!compiled) return std::unexpected(compiled.error());
    return std::make_shared<const Template>(std::move(*compiled));
}

// Follows base_ rather than next_, so the search ends at the last base without asking the
// built-ins.
std::shared_ptr<const Template> Environment::find_template(std::string_view name) const {
    if (auto it = templates_.find(name); it != templates_.end()) return it->second;
    return base_ ? base_->find_template(name) : nullptr;
}

namespace {

// The root scope of a render: the context's entries.
std::shared_ptr<Frame> root_frame(const Scope& scope, const Value& context) {
    auto root = std::make_shared<Frame>(&scope);
    // A context that is neither a map nor an object leaves the root empty, without an error.
    // Entries whose key is not a string, such as 1, are skipped.
    if (context.is_map()) {
        root->vars.reserve(context.as_map().size());
        for (const auto& [k, v] : context.as_map().entries())
            if (k.is_string()) root->set(k.as_string(), v);
    } else if (context.is_object()) {
        const Object& o = *context.as_object();
        // A key that is enumerated but gives no value is still set, to a default Value.
        for (const Value& k : enumerated_values(o, o.enumerate()))
            if (k.is_string()) root->set(k.as_string(), o.get_value(k).value_or(Value()));
    }
    return root;
}

// The template of a call made from C++ outside of any render.
const Template::Compiled& empty_template() {
    // The empty escape mode means no escaping.
    static const Template::Compiled empty{"", "", {}, {}};
    return empty;
}

}  // namespace

Result<std::string> Environment::render(const Template& tmpl, const Value& context) const {
    std::string out;
    Interp in(*this, tmpl.compiled(), root_frame(tmpl.compiled().scope, context), &out);
    // This pointer refers to the Compiled but owns a copy of the Template, which shares the tree.
    // A holder of it keeps the tree alive even after the caller's Template is gone, and nothing of
    // the tree is copied.
    in.set_owner(
        std::shared_ptr<const Template::Compiled>(std::make_shared<Template>(tmpl), &tmpl.compiled()));
    // On failure the output written so far is dropped with `out`.
    if (auto r = in.run(); !r) return std::unexpected(r.error());
    return out;
}

Result<std::string> Environment::render_string(std::string name, std::string source,
                                               const Value& context) const {
    auto t = compile(std::move(name), std::move(source));
    if (!t) return std::unexpected(t.error());
    return render(**t, context);
}

Result<Value> Environment::module(std::string_view template_name) const {
    std::string out;
    Interp in(*this, empty_template(), std::make_shared<Frame>(), &out);
    auto module = in.module(template_name);
    // The interpreter ends with this function while the module goes on to the caller, so the
    // namespaces are handed over before the return. Text that the template prints goes to `out`
    // and is discarded.
    if (module) in.hand_namespaces_to(*module);
    return module;
}

Result<Value> Environment::call(const Value& callee, Arguments args) const {
    std::string out;
    Interp in(*this, empty_template(), std::make_shared<Frame>(), &out);
    return in.call(callee, args);
}

namespace {

// Most environments register few names of their own: an empty table is not hashed into.
template <typename Table>
const typename Table::mapped_type* find_entry(const Table& table, std::string_view name) {
    if (table.empty()) return nullptr;
    // Hash and equal_to<> are transparent, so the view is looked up without building a
    // std::string.
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

// Asks the built-in table directly, so a filter that an environment registered under the same name
// is not seen here.
BoundCallable builtin_filter(std::string_view name) {
    return bind_callable(Environment::builtins().find_filter(name));
}

BoundCallable builtin_test(std::string_view name) {
    return bind_callable(Environment::builtins().find_test(name));
}

// The nearest registration wins: own table, base, built-ins, then null. The pointer leads into the
// table that holds the entry and is valid as long as that entry.
const Value* Environment::find_global(std::string_view name) const {
    if (const Value* v = find_entry(globals_, name)) return v;
    return next_ ? next_->find_global(name) : nullptr;
}

const Callable* Environment::find_filter(std::string_view name) const {
    if (const auto* f = find_entry(filters_, name)) return f->get();
    return next_ ? next_->find_filter(name) : nullptr;
}

const Callable* Environment::find_test(std::string_view name) const {
    if (const auto* t = find_entry(tests_, name)) return t->get();
    return next_ ? next_->find_test(name) : nullptr;
}

}  // namespace jinja
