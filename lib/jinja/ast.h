#pragma once
// The syntax tree of a compiled template. Nodes are immutable once parsed; each one evaluates
// or executes itself against the render in progress (interpreter.cpp).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/jinja/value.h"

namespace jinja {

class Interp;
class BuiltinFilterCallable;
class BuiltinTest;

// The callable a filter or test names, with the built-in it is (null when it is none of them).
struct BoundCallable {
    const Callable* callable = nullptr;
    const BuiltinTest* builtin_test = nullptr;
    const BuiltinFilterCallable* builtin_filter = nullptr;
};
BoundCallable bind_callable(const Callable* c);
// The built-in filter or test of a name, bound when a template is compiled: the built-ins never
// change, and an environment that registers its own is asked first at render time.
BoundCallable builtin_filter(std::string_view name);
BoundCallable builtin_test(std::string_view name);

// Of the expressions that a Print writes in its own way, which one a node is: told without the
// walk of a dynamic cast, as every template compile asks it of each `{{ }}`.
enum class PrintShape : std::uint8_t { other, call, method_call, filter, concat };

struct Expr {
    explicit Expr(std::uint32_t l, PrintShape s = PrintShape::other) : line(l), shape(s) {}
    virtual ~Expr() = default;
    virtual Value eval(Interp& in) const = 0;
    // The value where it already lives for the rest of the expression (a scope, a literal, an
    // entry of a map held there), so that reading it copies nothing; else evaluated into `scratch`.
    virtual const Value& ref(Interp& in, Value& scratch) const {
        scratch = eval(in);
        return scratch;
    }
    // The value as a condition, without making a value where the node knows its truth itself;
    // `at` is the line a failed test reports.
    virtual bool truth(Interp& in, std::uint32_t at) const;
    std::uint32_t line;
    PrintShape shape;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Stmt {
    explicit Stmt(std::uint32_t l) : line(l) {}
    virtual ~Stmt() = default;
    virtual void exec(Interp& in) const = 0;
    std::uint32_t line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

// The names a scope stores, each in the slot of its number: the top level of a template, the
// body of a for loop (and its else block), of a macro or call block, of a with block.
struct Scope {
    std::vector<std::string> names;
};

// A slot that may hold a name where it is read: `hops` scopes out from the read's own.
struct SlotRef {
    std::uint32_t hops;
    std::uint32_t slot;
};

// Positional and keyword arguments as written, with `*args` and `**kwargs`.
struct CallArgs {
    std::vector<ExprPtr> positional;
    std::vector<std::pair<std::string, ExprPtr>> keywords;
    ExprPtr star;
    ExprPtr double_star;
};

// ---- expressions ----

struct Literal final : Expr {
    Literal(std::uint32_t l, Value v) : Expr(l), value(std::move(v)) {}
    Value eval(Interp& in) const override;
    const Value& ref(Interp&, Value&) const override { return value; }
    Value value;
};

// A name read. Bound when the template is compiled: the slots of the scopes around it that store
// that name, nearest first; a slot not yet set is passed over. Else the name is looked up by
// name from the template's top-level scope (`root_hops` scopes out) outwards, then in the globals.
struct Name final : Expr {
    Name(std::uint32_t l, std::string n) : Expr(l), name(std::move(n)) {}
    Value eval(Interp& in) const override;
    const Value& ref(Interp& in, Value& scratch) const override;
    // A read past the nearest scope that may store the name: the lookup's slower steps.
    const Value& ref_further(Interp& in, Value& scratch) const;
    std::string name;
    std::vector<SlotRef> slots;
    std::uint32_t root_hops = 0;
};

struct ListExpr final : Expr {
    using Expr::Expr;
    Value eval(Interp& in) const override;
    std::vector<ExprPtr> items;
};

struct DictExpr final : Expr {
    using Expr::Expr;
    Value eval(Interp& in) const override;
    std::vector<std::pair<ExprPtr, ExprPtr>> items;
};

// Which attribute of a for loop's `loop` a name is (`loop.index`), or -1.
std::int8_t loop_field(std::string_view name);

struct GetAttr final : Expr {
    GetAttr(std::uint32_t l, ExprPtr o, std::string n)
        : Expr(l), object(std::move(o)), name(std::move(n)), field(loop_field(name)) {}
    Value eval(Interp& in) const override;
    const Value& ref(Interp& in, Value& scratch) const override;
    // `loop.last` and its kin are told without making a value.
    bool truth(Interp& in, std::uint32_t at) const override;
    // The attribute of `o`, the object as evaluated (`held` when it was evaluated into it).
    const Value& member(Interp& in, const Value& o, const Value& held, Value& scratch) const;
    ExprPtr object;
    std::string name;
    std::int8_t field;  // read straight from a loop object, without a lookup by name
    // Where the name stood in the map it was last read from, asked first the next time. Renders
    // on other threads may share the node: the hint is only ever a guess, checked before use.
    mutable std::atomic<std::size_t> position{0};
};

struct GetItem final : Expr {
    GetItem(std::uint32_t l, ExprPtr o, ExprPtr k) : Expr(l), object(std::move(o)), key(std::move(k)) {}
    Value eval(Interp& in) const override;
    const Value& ref(Interp& in, Value& scratch) const override;
    ExprPtr object;
    ExprPtr key;
};

struct Slice final : Expr {
    using Expr::Expr;
    Value eval(Interp& in) const override;
    ExprPtr object, start, stop, step;
};

enum class BinaryOp : std::uint8_t {
    add,
    sub,
    mul,
    div,
    floordiv,
    mod,
    pow,
    concat,
    eq,
    ne,
    lt,
    le,
    gt,
    ge,
    in,
    not_in
};

struct Binary final : Expr {
    Binary(std::uint32_t l, BinaryOp o, ExprPtr a, ExprPtr b);
    Value eval(Interp& in) const override;
    BinaryOp op;
    ExprPtr left, right;
    // Of a chain `a ~ b ~ c`, its pieces left to right, found once when it is compiled; empty
    // for any other operator.
    std::vector<const Expr*> pieces;
};

// A chain of comparisons, `a < b < c`, evaluated as Python does.
struct Compare final : Expr {
    using Expr::Expr;
    Value eval(Interp& in) const override;
    bool truth(Interp& in, std::uint32_t) const override;
    ExprPtr first;
    std::vector<std::pair<BinaryOp, ExprPtr>> rest;
};

struct And final : Expr {
    And(std::uint32_t l, ExprPtr a, ExprPtr b) : Expr(l), left(std::move(a)), right(std::move(b)) {}
    Value eval(Interp& in) const override;
    bool truth(Interp& in, std::uint32_t at) const override;
    ExprPtr left, right;
};

struct Or final : Expr {
    Or(std::uint32_t l, ExprPtr a, ExprPtr b) : Expr(l), left(std::move(a)), right(std::move(b)) {}
    Value eval(Interp& in) const override;
    bool truth(Interp& in, std::uint32_t at) const override;
    ExprPtr left, right;
};

struct Not final : Expr {
    Not(std::uint32_t l, ExprPtr e) : Expr(l), operand(std::move(e)) {}
    Value eval(Interp& in) const override;
    bool truth(Interp& in, std::uint32_t) const override { return !operand->truth(in, line); }
    ExprPtr operand;
};

struct Negate final : Expr {
    Negate(std::uint32_t l, ExprPtr e, bool minus) : Expr(l), operand(std::move(e)), negative(minus) {}
    Value eval(Interp& in) const override;
    ExprPtr operand;
    bool negative;
};

struct CondExpr final : Expr {
    using Expr::Expr;
    Value eval(Interp& in) const override;
    const Value& ref(Interp& in, Value& scratch) const override;
    ExprPtr test, then, otherwise;  // otherwise may be null: undefined
};

struct Call final : Expr {
    explicit Call(std::uint32_t l) : Expr(l, PrintShape::call) {}
    Value eval(Interp& in) const override;
    ExprPtr callee;
    CallArgs args;
};

// `x.name(args)`: a method call, which asks the receiver before reading the attribute.
struct MethodCall final : Expr {
    explicit MethodCall(std::uint32_t l) : Expr(l, PrintShape::method_call) {}
    Value eval(Interp& in) const override;
    ExprPtr receiver;
    std::string name;
    CallArgs args;
};

struct Filter;

// A built-in filter from text to text whose arguments are literal texts. A chain of them runs
// on text buffers, without a value made between the steps.
struct TextStep {
    enum class Kind : std::uint8_t { lower, upper, title, trim, replace, truncate };
    Kind kind;
    std::string from, to;  // of `replace`; `from` is the end of `truncate`
    const Filter* filter;  // the node, whose filter must be the built-in when it runs
    // Of `truncate`, which makes a text that is not marked safe.
    Int length = 255;
    Int leeway = 5;
    bool killwords = false;
};

struct Filter final : Expr {
    explicit Filter(std::uint32_t l) : Expr(l, PrintShape::filter) {}
    Value eval(Interp& in) const override;
    ExprPtr operand;  // null inside a filter block: the block's output
    std::string name;
    CallArgs args;
    BoundCallable builtin;
    // When this filter ends a chain of two or more text steps (`x|lower|replace('-', '_')`):
    // the steps, first to last, and the expression the first one filters.
    std::vector<TextStep> text_steps;
    const Expr* text_source = nullptr;
};

struct Test final : Expr {
    using Expr::Expr;
    Value eval(Interp& in) const override;
    bool truth(Interp& in, std::uint32_t at) const override;
    ExprPtr operand;
    std::string name;
    CallArgs args;
    BoundCallable builtin;
    bool negated = false;
};

// ---- statements ----

// Text as written, a part of the template's source (which its compiled form holds).
struct Output final : Stmt {
    Output(std::uint32_t l, std::string_view t) : Stmt(l), text(t) {}
    void exec(Interp& in) const override;
    std::string_view text;
};

struct Print final : Stmt {
    Print(std::uint32_t l, ExprPtr e)
        : Stmt(l),
          expr(std::move(e)),
          call(shaped<Call>(PrintShape::call)),
          method(shaped<MethodCall>(PrintShape::method_call)),
          filter(shaped<Filter>(PrintShape::filter)),
          concat(shaped<Binary>(PrintShape::concat)) {}
    void exec(Interp& in) const override;
    ExprPtr expr;
    // The expression when it is a call, which may be a macro's that writes straight to the output.
    const Call* call;
    const MethodCall* method;
    // The expression when it is a filter, which may write its text straight to the output.
    const Filter* filter;
    // The expression when it is a chain of `~`, whose pieces may go straight to the output.
    const Binary* concat;

  private:
    template <typename T>
    const T* shaped(PrintShape s) const {
        return expr && expr->shape == s ? static_cast<const T*>(expr.get()) : nullptr;
    }
};

struct If final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    std::vector<std::pair<ExprPtr, Body>> branches;
    Body otherwise;
};

// A target of `for` or `set`: a name, or a tuple of targets to unpack.
struct Target {
    std::string name;
    std::vector<Target> items;    // non-empty for a tuple
    std::string attribute;        // `ns.attr`: name is the namespace
    std::uint32_t slot = 0;       // of a name, in the scope where it is assigned
    std::unique_ptr<Name> space;  // the namespace of `ns.attr`, read as a name
};

struct For final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    Scope scope;  // slot 0 is `loop`
    Scope else_scope;
    Target target;
    ExprPtr iterable;
    ExprPtr condition;
    Body body;
    Body otherwise;
    bool recursive = false;
};

struct Set final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    Target target;
    ExprPtr value;
    // `{% set ns.a = ns.a ~ x ~ y %}`: the pieces x, y, which call nothing, appended to the text
    // where it is; empty when the value is not of that shape.
    std::vector<const Expr*> appended;
    // `{% set ns.a = ns.a + x %}` (or `-`): the value, whose left operand is read and whose
    // result is stored with one lookup of the namespace; else null.
    const Binary* accumulated = nullptr;
};

struct SetBlock final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    Target target;
    Body body;
    std::vector<std::unique_ptr<Filter>> filters;
};

struct MacroParam {
    std::string name;
    ExprPtr default_value;
    std::uint32_t slot = 0;
};

struct MacroDef {
    std::string name;
    std::vector<MacroParam> params;
    Body body;
    Scope scope;
    bool uses_varargs = false;
    bool uses_kwargs = false;
    bool uses_caller = false;
    // The slots of `varargs`, `kwargs` and `caller` where the body uses them.
    std::uint32_t varargs_slot = 0, kwargs_slot = 0, caller_slot = 0;
    std::uint32_t line = 0;
};

struct Macro final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    MacroDef def;
    std::uint32_t slot = 0;  // of its name in the scope it is defined in
};

struct CallBlock final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    MacroDef caller;
    ExprPtr call;  // a Call or a MethodCall (`{% call ui.section() %}`)
};

struct FilterBlock final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    Body body;
    std::vector<std::unique_ptr<Filter>> filters;
};

struct With final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    Scope scope;
    std::vector<std::pair<Target, ExprPtr>> assignments;
    Body body;
};

struct Do final : Stmt {
    Do(std::uint32_t l, ExprPtr e) : Stmt(l), expr(std::move(e)) {}
    void exec(Interp& in) const override;
    ExprPtr expr;
};

struct Include final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    ExprPtr name;
    bool ignore_missing = false;
    bool with_context = true;
};

struct Import final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    ExprPtr name;
    std::string alias;
    std::uint32_t slot = 0;
    bool with_context = false;
};

struct FromImport final : Stmt {
    using Stmt::Stmt;
    void exec(Interp& in) const override;
    ExprPtr name;
    std::vector<std::pair<std::string, std::string>> names;  // exported name, bound name
    std::vector<std::uint32_t> slots;                        // of each bound name
    bool with_context = false;
};

struct LoopControl final : Stmt {
    LoopControl(std::uint32_t l, bool b) : Stmt(l), is_break(b) {}
    void exec(Interp& in) const override;
    bool is_break;
};

}  // namespace jinja
