/*
 * Turns template text into a syntax tree by recursive descent. parse_template gets the tokens,
 * runs a Parser over them and turns a thrown SyntaxFailure into an error result. Statement methods
 * call the expression levels, which go from the loosest operator to the tightest and hand an
 * operand already read down as an Lhs. Names that are stored get slots as they are met, while
 * reads are only noted and are bound to slots after the whole template is parsed. Along the way
 * some filters, assignments and `in` operands are also marked with shortcuts.
 */
#include "lib/jinja/parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <typeinfo>

#include "lib/jinja/lexer.h"

namespace jinja {
namespace {

// An expression that calls no macro or function, so that evaluating it changes nothing.
bool calls_nothing(const Expr* e) {
    // Null stands for an absent part, such as the `else` of a conditional expression without one.
    if (!e || dynamic_cast<const Literal*>(e) || dynamic_cast<const Name*>(e)) return true;
    if (auto* a = dynamic_cast<const GetAttr*>(e)) return calls_nothing(a->object.get());
    if (auto* i = dynamic_cast<const GetItem*>(e))
        return calls_nothing(i->object.get()) && calls_nothing(i->key.get());
    if (auto* b = dynamic_cast<const Binary*>(e))
        return calls_nothing(b->left.get()) && calls_nothing(b->right.get());
    if (auto* c = dynamic_cast<const CondExpr*>(e))
        return calls_nothing(c->test.get()) && calls_nothing(c->then.get()) &&
               calls_nothing(c->otherwise.get());
    if (auto* f = dynamic_cast<const Filter*>(e)) {
        // Unpacked arguments are refused without a look at what they hold.
        if (f->args.star || f->args.double_star || !calls_nothing(f->operand.get())) return false;
        for (const auto& a : f->args.positional)
            if (!calls_nothing(a.get())) return false;
        for (const auto& [name, a] : f->args.keywords)
            if (!calls_nothing(a.get())) return false;
        return true;
    }
    // Every other kind of node is refused, even a list of constants, so a new node type counts as
    // calling something until it is added above.
    return false;
}

// The list or tuple of literals that `in` searches (`col.type in ('int', 'bigint')`) as one
// constant value, rather than built at each test: it is only searched, and lists never change.
ExprPtr constant_items(ExprPtr e) {
    const auto* list = dynamic_cast<const ListExpr*>(e.get());
    // Other operands, such as a name or a string, go back as they came.
    if (!list) return e;
    List values;
    values.reserve(list->items.size());
    for (const auto& item : list->items) {
        const auto* literal = dynamic_cast<const Literal*>(item.get());
        if (!literal) return e;
        // Copied, not moved: a later item that is no literal sends `e` back whole. `(1, -1)` is
        // such a case, since `-1` is parsed as a Negate node around a literal.
        values.push_back(literal->value);
    }
    return std::make_unique<Literal>(e->line, Value(std::move(values)));
}

// `truncate` with literal arguments of the kinds it takes: length, killwords, end, leeway.
std::optional<TextStep> truncate_step(const Filter& f) {
    const auto& positional = f.args.positional;
    if (positional.size() > 4) return std::nullopt;
    // The end text travels in `from`, preset to `...`. The other settings keep the values a
    // TextStep starts with until an argument replaces them.
    TextStep step{TextStep::Kind::truncate, "...", {}, &f};
    for (std::size_t i = 0; i < positional.size(); ++i) {
        const auto* literal = dynamic_cast<const Literal*>(positional[i].get());
        if (!literal) return std::nullopt;
        const Value& v = literal->value;
        // Position decides the type: integers at 0 and 3, a bool at 1, a string at 2.
        // `truncate(20, true, '..')` sets length 20, killwords and the end text `..`. An argument
        // of another type means no step, and the filter stays an ordinary one.
        if ((i == 0 || i == 3) && v.is_integer())
            (i == 0 ? step.length : step.leeway) = v.as_integer();
        else if (i == 1 && v.is_bool())
            step.killwords = v.as_bool();
        else if (i == 2 && v.is_string())
            step.from = v.as_string();
        else
            return std::nullopt;
    }
    return step;
}

// The text step a filter is: a built-in from text to text with literal texts for arguments.
std::optional<TextStep> text_step(const Filter& f) {
    // A step has room only for positional literals, so unpacked and keyword arguments rule it out.
    // The operand is needed because plan_text_steps goes on to it next.
    if (!f.builtin.builtin_filter || !f.operand || f.args.star || f.args.double_star ||
        !f.args.keywords.empty())
        return std::nullopt;
    const auto& positional = f.args.positional;
    using Kind = TextStep::Kind;
    const std::pair<std::string_view, Kind> plain[] = {
        {"lower", Kind::lower}, {"upper", Kind::upper}, {"title", Kind::title}, {"trim", Kind::trim}};
    // These four take no arguments as steps: `x|trim` is one, `x|trim('-')` is not.
    for (const auto& [name, kind] : plain)
        if (f.name == name)
            return positional.empty() ? std::optional(TextStep{kind, {}, {}, &f}) : std::nullopt;
    if (f.name == "truncate") return truncate_step(f);
    // Exactly two texts, so `replace('a', 'b', 1)` with its third argument is left as an ordinary
    // filter.
    if (f.name != "replace" || positional.size() != 2) return std::nullopt;
    const auto* from = dynamic_cast<const Literal*>(positional[0].get());
    const auto* to = dynamic_cast<const Literal*>(positional[1].get());
    if (!from || !to || !from->value.is_string() || !to->value.is_string()) return std::nullopt;
    return TextStep{Kind::replace, from->value.as_string(), to->value.as_string(), &f};
}

// The steps of the chain of text steps that `f` ends, when there are two or more.
void plan_text_steps(Filter& f) {
    // Walks from the last filter down through the operands, so the steps come out last first. For
    // `x|trim|lower|replace('a', 'b')` they are found as replace, lower, trim, then turned round
    // to trim, lower, replace, with `x` as the source.
    std::vector<TextStep> steps;
    const Expr* e = &f;
    // The shape says that the node is a Filter, which the static casts in the loop rely on.
    while (e->shape == PrintShape::filter) {
        auto step = text_step(static_cast<const Filter&>(*e));
        if (!step) break;
        steps.push_back(std::move(*step));
        // Not null here, since text_step turns down a filter without an operand.
        e = static_cast<const Filter&>(*e).operand.get();
    }
    if (steps.size() < 2 || steps.front().filter != &f) return;
    std::reverse(steps.begin(), steps.end());
    f.text_steps = std::move(steps);
    // Like the filter pointer in each step, this points into the tree below `f` and owns nothing;
    // it holds as long as those nodes are neither replaced nor freed.
    f.text_source = e;
}

// Whether `e` reads the assigned `ns.attr` itself.
bool reads_target(const Target& target, const Expr* e) {
    auto* attr = dynamic_cast<const GetAttr*>(e);
    auto* name = attr ? dynamic_cast<const Name*>(attr->object.get()) : nullptr;
    return name && name->name == target.name && attr->name == target.attribute;
}

// The right operands of a chain of `~` whose leftmost operand is the assigned `ns.attr` itself.
std::vector<const Expr*> appended_pieces(const Target& target, const Expr& value) {
    // A plain name as the target has no attribute and gets no pieces.
    if (target.attribute.empty()) return {};
    std::vector<const Expr*> pieces;
    const Expr* e = &value;
    // `~` groups to the left, so `ns.s ~ a ~ b` is (ns.s ~ a) ~ b. The walk collects b, then a,
    // and ends at `ns.s`; the reversal below restores the order a, b.
    for (auto* b = dynamic_cast<const Binary*>(e); b && b->op == BinaryOp::concat;
         b = dynamic_cast<const Binary*>(e)) {
        pieces.push_back(b->right.get());
        e = b->left.get();
    }
    if (!reads_target(target, e)) return {};
    // A call inside a piece could change the very attribute being appended to, so one such piece
    // gives up the whole shortcut.
    if (!std::all_of(pieces.begin(), pieces.end(), calls_nothing)) return {};
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

// `ns.attr + x` or `ns.attr - x` of the assigned `ns.attr` itself.
const Binary* accumulated_value(const Target& target, const Expr& value) {
    if (target.attribute.empty()) return nullptr;
    auto* b = dynamic_cast<const Binary*>(&value);
    if (!b || (b->op != BinaryOp::add && b->op != BinaryOp::sub)) return nullptr;
    // Only the outermost operator counts: `ns.n + 1` qualifies, but `ns.n + 1 - 2` is (ns.n + 1) -
    // 2, whose left operand is not the attribute itself.
    return reads_target(target, b->left.get()) ? b : nullptr;
}

// The value of an integer's digits, `_` skipped; none when it is too large.
std::optional<Int> integer_value(std::string_view digits) {
    // The text must hold nothing but decimal digits and `_`, as any other character would be added
    // in as if it were a digit. `1_20` goes through 1 and 12 to 120.
    Int v = 0;
    for (char c : digits) {
        if (c == '_') continue;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return std::nullopt;
    }
    return v;
}

// A number's text without its `_` and with its exponent as `e` or `e-`: as messages show it.
std::string number_text(std::string_view written) {
    // `1_0E+5` becomes `10e5`. Dropping `+` leaves the value as it is, while a `-` is kept.
    std::string out;
    for (char c : written) {
        if (c == '_' || c == '+') continue;
        out += c == 'E' ? 'e' : c;
    }
    return out;
}

// The comparison an operator stands for, if it is one.
std::optional<BinaryOp> comparison_of(Op op) {
    // `in` and `not in` are missing here because they arrive as name tokens; parse_compare handles
    // them itself.
    switch (op) {
        case Op::eq:
            return BinaryOp::eq;
        case Op::ne:
            return BinaryOp::ne;
        case Op::lt:
            return BinaryOp::lt;
        case Op::le:
            return BinaryOp::le;
        case Op::gt:
            return BinaryOp::gt;
        case Op::ge:
            return BinaryOp::ge;
        default:
            return std::nullopt;
    }
}

// The leftmost operand of a chain of operators, parsed already (null when it is not), and the
// line where it starts.
struct Lhs {
    ExprPtr expr;
    // Means something only when `expr` is set; without it, the line is taken from the current
    // token.
    std::uint32_t line = 0;
};

// Thrown by fail and fail_at to leave any depth of recursion at once. It carries no template name,
// which parse_template adds when it catches it.
struct SyntaxFailure {
    std::string detail;
    std::uint32_t line;
};

// One Parser serves one parse_all. It borrows the tokens and the settings, which must outlive it,
// and needs a token list that is not empty and closes with an end-of-template token, because the
// loops stop there.
class Parser {
  public:
    Parser(const std::vector<Token>& tokens, const Settings& settings) : toks_(tokens), settings_(settings) {
        // Enough for most templates, which then allocate for these once.
        scopes_.reserve(8);
        reads_.reserve(16);
    }

    Body parse_all(Scope& root) {
        // Entered first, so the root has number 0 and is the one scope with nothing around it.
        Enter top(*this, root);
        Body body = parse_body({});
        if (cur().type != Tok::eof) fail("unexpected end tag");
        // Waits for the end because a name may be stored further down than it is read, as when a
        // macro body reads something set after the macro.
        bind_reads();
        return body;
    }

  private:
    // ---- token helpers ----
    const Token& cur() const { return toks_[pos_]; }
    // Looking past the end gives the last token again, so callers need no bounds check.
    const Token& peek(std::size_t n = 1) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
    void next() {
        // Stays on the last token instead of running off the list.
        if (pos_ + 1 < toks_.size()) ++pos_;
    }
    [[noreturn]] void fail(std::string detail) const { throw SyntaxFailure{std::move(detail), cur().line}; }
    [[noreturn]] void fail_at(std::string detail, std::uint32_t line) const {
        throw SyntaxFailure{std::move(detail), line};
    }

    bool is_op(Op op) const { return cur().op == op; }
    bool is_name(std::string_view n) const { return cur().type == Tok::name && cur().text == n; }
    bool peek_is_name(std::string_view n) const { return peek().type == Tok::name && peek().text == n; }
    bool skip_op(Op op) {
        if (!is_op(op)) return false;
        next();
        return true;
    }
    bool skip_name(std::string_view n) {
        if (!is_name(n)) return false;
        next();
        return true;
    }
    void expect_op(Op op) {
        if (!skip_op(op)) fail("expected '" + std::string(spelling(op)) + "', got " + describe_current());
    }
    std::string expect_identifier() {
        // No word is reserved here: each name token passes, including words that are tags or
        // operators elsewhere.
        if (cur().type != Tok::name) fail("expected a name, got " + describe_current());
        std::string n(cur().text);
        next();
        return n;
    }
    void expect_block_end() {
        if (cur().type != Tok::block_end) fail("expected end of statement block, got " + describe_current());
        next();
    }
    std::string describe_current() const {
        switch (cur().type) {
            case Tok::eof:
                return "end of template";
            case Tok::block_end:
                return "end of statement block";
            case Tok::var_end:
                return "end of print statement";
            case Tok::data:
                return "template data";
            case Tok::string:
                return "a string";
            case Tok::integer:
            case Tok::floating:
                return "'" + number_text(cur().text) + "'";
            default:
                return "'" + std::string(cur().text) + "'";
        }
    }

    // ---- scopes: each name read is bound to the slots that may hold it ----

    // A scope being parsed, in the chain of those around it (by their numbers in `scopes_`).
    static constexpr std::uint32_t no_scope = UINT32_MAX;
    struct OpenScope {
        // Not owned: it points at the root scope or at one inside a tree node, which must not move
        // before bind_reads has run.
        Scope* scope;
        std::uint32_t outer;
    };
    // Makes `scope` the one that names are stored in and read from, until the end of the block.
    // A scope may be entered more than once (a for loop's target, then its body).
    struct Enter {
        Parser& p;
        std::uint32_t saved;
        Enter(Parser& parser, Scope& scope) : p(parser), saved(parser.open_) {
            // Each entry gets a fresh number, even for a scope entered before. Both entries then
            // share one Scope, so names declared on the first visit keep their slots on the
            // second.
            p.open_ = static_cast<std::uint32_t>(p.scopes_.size());
            p.scopes_.push_back(OpenScope{&scope, saved});
        }
        // Only the current number goes back. The entry itself stays in `scopes_`, since noted
        // reads refer to it by number until the end.
        ~Enter() { p.open_ = saved; }
    };

    // The slot of a name stored in the current scope.
    std::uint32_t declare(std::string_view name) {
        // A slot is the index of the name in its scope. Names are only added at the end, so a slot
        // once given out never shifts: `loop` and then `x` give 0 and 1, and a second `x` gives 1
        // again.
        auto& names = scopes_[open_].scope->names;
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) it = names.insert(it, std::string(name));
        return static_cast<std::uint32_t>(it - names.begin());
    }

    void declare(Target& t) {
        if (!t.attribute.empty()) {
            // Setting `ns.attr` stores no name in the scope. It reads `ns` instead, and the target
            // keeps that read.
            t.space = read(t.name, cur().line);
            return;
        }
        if (t.items.empty()) {
            t.slot = declare(t.name);
            return;
        }
        for (Target& item : t.items) declare(item);
    }

    std::unique_ptr<Name> read(std::string name, std::uint32_t line) {
        auto n = std::make_unique<Name>(line, std::move(name));
        // bind_reads writes through this bare pointer, so the node has to stay alive at the same
        // address until then. Moving the unique_ptr that owns it does no harm.
        reads_.push_back({n.get(), open_});
        return n;
    }

    // Once every scope knows all the names it stores: which slots each read may find its name in.
    void bind_reads() {
        for (const auto& [name, at] : reads_) {
            std::uint32_t hops = 0;
            // Goes from the reading scope outwards and notes every scope that stores the name,
            // nearest first. With `x` in slot 1 of a loop and slot 0 of the root, a read in the
            // loop gets {0, 1} and {1, 0}, and its `root_hops` is 1.
            for (std::uint32_t s = at; s != no_scope; s = scopes_[s].outer, ++hops) {
                const auto& names = scopes_[s].scope->names;
                auto it = std::find(names.begin(), names.end(), name->name);
                if (it != names.end())
                    name->slots.push_back({hops, static_cast<std::uint32_t>(it - names.begin())});
                if (scopes_[s].outer == no_scope) name->root_hops = hops;
            }
        }
    }

    // Counts the running calls of parse_body, parse_target_item, parse_expression, parse_not,
    // parse_unary and parse_primary, not the blocks of the template. A pair of parentheses inside
    // an expression thus usually costs three levels: expression, unary and primary.
    struct Depth {
        Parser& p;
        explicit Depth(Parser& parser) : p(parser) {
            // The count goes up before the check, and the destructor doesn't run when this throws.
            // That is of no consequence, since the failure ends the parse.
            if (++p.depth_ > p.settings_.limits.max_nesting) p.fail("template nesting too deep");
        }
        ~Depth() { --p.depth_; }
    };

    // ---- statements ----

    // Parses until a block tag whose first name is one of `stops`; leaves that name current. The
    // stops of a block's body start with its end tag.
    Body parse_body(std::initializer_list<std::string_view> stops) {
        Depth d(*this);
        Body body;
        while (true) {
            const Token& t = cur();
            switch (t.type) {
                case Tok::eof:
                    // Without stops this is the template's own body, for which the end of the text
                    // is the regular end.
                    if (stops.size()) fail(unclosed_block(stops));
                    return body;
                case Tok::data:
                    body.push_back(std::make_unique<Output>(t.line, t.text));
                    next();
                    break;
                case Tok::var_begin: {
                    std::uint32_t line = t.line;
                    next();
                    // A print takes a bare tuple as well: `{{ a, b }}` prints a list of two.
                    ExprPtr e = parse_tuple(false);
                    if (cur().type != Tok::var_end)
                        fail("expected end of print statement, got " + describe_current());
                    next();
                    body.push_back(std::make_unique<Print>(line, std::move(e)));
                    break;
                }
                case Tok::block_begin: {
                    // Looks past the tag's opening without consuming it. On a stop, one step
                    // leaves the name current, so the caller can tell `elif` from `endif`.
                    const Token& n = peek();
                    if (n.type == Tok::name) {
                        for (std::string_view s : stops) {
                            if (n.text == s) {
                                next();
                                return body;
                            }
                        }
                    }
                    // An end tag that this body doesn't wait for, such as `endfor` inside an `if`,
                    // also comes this way and fails in parse_statement as an unknown tag.
                    next();
                    body.push_back(parse_statement());
                    break;
                }
                default:
                    fail("unexpected " + describe_current());
            }
        }
    }

    // "the 'if' block is not closed, expected 'endif', 'elif' or 'else'".
    static std::string unclosed_block(std::initializer_list<std::string_view> stops) {
        // Needs at least one stop, the first of them starting with `end`: cutting three characters
        // from `endif` leaves the block's name, `if`.
        std::string_view end_tag = *stops.begin();
        std::string text = "unexpected end of template: the '" + std::string(end_tag.substr(3)) +
                           "' block is not closed, expected ";
        std::size_t i = 0;
        for (std::string_view tag : stops) {
            if (i) text += i + 1 == stops.size() ? " or " : ", ";
            text += "'" + std::string(tag) + "'";
            ++i;
        }
        return text;
    }

    StmtPtr parse_statement() {
        if (cur().type != Tok::name) fail("tag name expected");
        std::string_view tag = cur().text;
        std::uint32_t line = cur().line;
        // The tag name is consumed here, so every method below starts right after it and is handed
        // the line where the tag stood.
        next();
        if (tag == "if") return parse_if(line);
        if (tag == "for") return parse_for(line);
        if (tag == "set") return parse_set(line);
        if (tag == "macro") return parse_macro(line);
        if (tag == "call") return parse_call_block(line);
        if (tag == "filter") return parse_filter_block(line);
        if (tag == "with") return parse_with(line);
        if (tag == "do") {
            auto s = std::make_unique<Do>(line, parse_tuple(false));
            expect_block_end();
            return s;
        }
        if (tag == "include") return parse_include(line);
        if (tag == "import") return parse_import(line);
        if (tag == "from") return parse_from(line);
        if (tag == "break" || tag == "continue") {
            // The count covers the loops around this tag within the current macro body. The
            // failure names the tag's own line, because the current token is already the one after
            // it.
            if (loop_depth_ == 0) fail_at("'" + std::string(tag) + "' outside of a loop", line);
            expect_block_end();
            return std::make_unique<LoopControl>(line, tag == "break");
        }
        fail_at("unknown tag '" + std::string(tag) + "'", line);
    }

    // `{% endx %}` after parse_body stopped on it.
    void end_tag(std::string_view name) {
        if (!skip_name(name)) fail("expected '" + std::string(name) + "'");
        expect_block_end();
    }

    StmtPtr parse_if(std::uint32_t line) {
        auto s = std::make_unique<If>(line);
        ExprPtr test = parse_tuple(false);
        expect_block_end();
        while (true) {
            Body body = parse_body({"endif", "elif", "else"});
            // Each round pairs a test with the body after it. `elif` fills the moved-from `test`
            // again for the next round.
            s->branches.emplace_back(std::move(test), std::move(body));
            if (skip_name("elif")) {
                test = parse_tuple(false);
                expect_block_end();
                continue;
            }
            if (skip_name("else")) {
                expect_block_end();
                // Only `endif` ends this body, so an `elif` after `else` is reported as an unknown
                // tag.
                s->otherwise = parse_body({"endif"});
            }
            end_tag("endif");
            return s;
        }
    }

    // A name, `ns.attr` where allowed, or a tuple of targets, nested in parentheses: `a, (b, c)`.
    Target parse_assign_target(bool allow_tuple, bool allow_attribute) {
        // The dot is looked for one token ahead, before anything is consumed. One attribute is
        // taken; in `ns.a.b` the second dot is left to the caller, which doesn't expect it.
        if (allow_attribute && cur().type == Tok::name && peek().op == Op::dot) {
            Target t;
            t.name = expect_identifier();
            next();
            t.attribute = expect_identifier();
            return t;
        }
        if (!allow_tuple) return Target{expect_identifier(), {}, {}};
        return parse_target_tuple();
    }

    Target parse_target_item() {
        Depth d(*this);
        if (!skip_op(Op::lparen)) return Target{expect_identifier(), {}, {}};
        Target t = parse_target_tuple();
        expect_op(Op::rparen);
        return t;
    }

    // Items separated by commas; one item without a comma is that item itself.
    Target parse_target_tuple() {
        Target first = parse_target_item();
        // Parentheses alone make no tuple: `(a)` is the target `a`.
        if (!is_op(Op::comma)) return first;
        Target t;
        t.items.push_back(std::move(first));
        while (skip_op(Op::comma)) {
            // A trailing comma is allowed and still makes a tuple: `a, = x` has a target of one
            // item.
            if (cur().type != Tok::name && !is_op(Op::lparen)) break;
            t.items.push_back(parse_target_item());
        }
        return t;
    }

    Target parse_for_target() { return parse_assign_target(true, false); }

    StmtPtr parse_for(std::uint32_t line) {
        auto s = std::make_unique<For>(line);
        {
            // The scope is open for the target, closed for the items, then opened again for the
            // condition and the body. In `for x in x` the second `x` is therefore looked up
            // outside the loop.
            Enter loop(*this, s->scope);
            // Declared before the target, so `loop` always has slot 0 of the loop's scope.
            declare("loop");
            s->target = parse_for_target();
            declare(s->target);
        }
        if (!skip_name("in")) fail("expected 'in'");
        // The items are read outside of the loop.
        s->iterable = parse_tuple(false, /*with_condexpr=*/false);
        {
            Enter loop(*this, s->scope);
            // The items were parsed without conditional expressions, which leaves this `if` unread
            // for the loop. The condition sits in the loop's scope and so can read the target.
            if (skip_name("if")) s->condition = parse_expression();
            if (skip_name("recursive")) s->recursive = true;
            expect_block_end();
            ++loop_depth_;
            s->body = parse_body({"endfor", "else"});
            // Lowered before the `else` part, where `break` and `continue` are valid only if
            // another loop surrounds this one.
            --loop_depth_;
        }
        if (skip_name("else")) {
            expect_block_end();
            // A scope of its own, so the loop's target and `loop` are not found from here.
            Enter otherwise(*this, s->else_scope);
            s->otherwise = parse_body({"endfor"});
        }
        end_tag("endfor");
        return s;
    }

    // Starts at a filter's name, with any leading `|` already consumed. These filters have no
    // operand: the body of the block they belong to is what they work on.
    std::vector<std::unique_ptr<Filter>> parse_filter_chain() {
        std::vector<std::unique_ptr<Filter>> out;
        do {
            out.push_back(parse_filter_call());
        } while (skip_op(Op::pipe));
        return out;
    }

    // A filter's name and arguments, after the `|`.
    std::unique_ptr<Filter> parse_filter_call() {
        auto f = std::make_unique<Filter>(cur().line);
        f->name = parse_dotted_name();
        f->builtin = builtin_filter(f->name);
        if (is_op(Op::lparen)) parse_call_args(f->args);
        return f;
    }

    StmtPtr parse_set(std::uint32_t line) {
        Target target = parse_assign_target(true, true);
        declare(target);
        if (skip_op(Op::assign)) {
            auto s = std::make_unique<Set>(line);
            s->target = std::move(target);
            s->value = parse_tuple(false);
            // Both shortcuts point into the value that `s` owns, so the value must not be replaced
            // afterwards. They are given `s->target` because `target` has been moved from.
            s->appended = appended_pieces(s->target, *s->value);
            s->accumulated = accumulated_value(s->target, *s->value);
            expect_block_end();
            return s;
        }
        auto s = std::make_unique<SetBlock>(line);
        s->target = std::move(target);
        if (skip_op(Op::pipe)) s->filters = parse_filter_chain();
        expect_block_end();
        // No scope is entered for this body, so a name set inside it lands in the scope around the
        // block.
        s->body = parse_body({"endset"});
        end_tag("endset");
        return s;
    }

    void parse_signature(MacroDef& def) {
        // Runs with the macro's scope open, so parameters take slots there and a default value can
        // read the parameters before it.
        expect_op(Op::lparen);
        while (!is_op(Op::rparen)) {
            if (!def.params.empty()) expect_op(Op::comma);
            // Allows a comma after the last parameter.
            if (is_op(Op::rparen)) break;
            MacroParam p;
            p.name = expect_identifier();
            p.slot = declare(p.name);
            // Once one parameter has a default, those after it need one too: `(a, b=1, c)` fails
            // at `c`.
            if (skip_op(Op::assign))
                p.default_value = parse_expression();
            else if (!def.params.empty() && def.params.back().default_value)
                fail("non-default argument follows default argument");
            def.params.push_back(std::move(p));
        }
        expect_op(Op::rparen);
    }

    // The body of a macro, noting whether it reads `varargs`, `kwargs` or `caller`.
    void parse_macro_body(MacroDef& def, std::string_view end) {
        // The flags are cleared so that they tell only what this body reads, then joined with the
        // saved ones at the end. An outer macro thereby also counts what a macro nested in it
        // reads.
        auto saved = special_names_;
        special_names_ = {};
        std::size_t saved_loops = loop_depth_;
        // A `break` in a macro cannot leave a loop that stands around its definition, so the count
        // starts again at 0.
        loop_depth_ = 0;
        def.body = parse_body({end});
        loop_depth_ = saved_loops;
        def.uses_varargs = special_names_.varargs;
        def.uses_kwargs = special_names_.kwargs;
        def.uses_caller = special_names_.caller;
        // Declared after the body, so these slots follow those of the parameters and of the names
        // the body stores. Reads in the body still find them, as binding comes later.
        if (def.uses_varargs) def.varargs_slot = declare("varargs");
        if (def.uses_kwargs) def.kwargs_slot = declare("kwargs");
        if (def.uses_caller) def.caller_slot = declare("caller");
        special_names_.varargs |= saved.varargs;
        special_names_.kwargs |= saved.kwargs;
        special_names_.caller |= saved.caller;
        end_tag(end);
    }

    StmtPtr parse_macro(std::uint32_t line) {
        auto s = std::make_unique<Macro>(line);
        s->def.line = line;
        s->def.name = expect_identifier();
        // The name goes into the surrounding scope before the macro's own is opened. The body can
        // then reach it one scope further out and call itself.
        s->slot = declare(s->def.name);
        Enter body(*this, s->def.scope);
        parse_signature(s->def);
        expect_block_end();
        parse_macro_body(s->def, "endmacro");
        return s;
    }

    StmtPtr parse_call_block(std::uint32_t line) {
        auto s = std::make_unique<CallBlock>(line);
        s->caller.name = "caller";
        s->caller.line = line;
        // Parentheses straight after `call` hold the parameters of the block's body, not
        // arguments: `call(item) render(x)`.
        if (is_op(Op::lparen)) {
            Enter signature(*this, s->caller.scope);
            parse_signature(s->caller);
        }
        // The call is made outside of the caller's scope.
        s->call = parse_expression();
        // A filter or an operator around the call makes it another kind of node and is refused, as
        // in `call f()|upper`. The tag's line is given because the expression has been read past.
        if (!dynamic_cast<Call*>(s->call.get()) && !dynamic_cast<MethodCall*>(s->call.get()))
            fail_at("expected call", line);
        expect_block_end();
        // The second visit to the same scope, so the body finds the parameters in the slots the
        // signature gave them.
        Enter body(*this, s->caller.scope);
        parse_macro_body(s->caller, "endcall");
        return s;
    }

    StmtPtr parse_filter_block(std::uint32_t line) {
        auto s = std::make_unique<FilterBlock>(line);
        s->filters = parse_filter_chain();
        expect_block_end();
        s->body = parse_body({"endfilter"});
        end_tag("endfilter");
        return s;
    }

    StmtPtr parse_with(std::uint32_t line) {
        auto s = std::make_unique<With>(line);
        // A `with` that assigns nothing is accepted and only opens a scope.
        while (cur().type != Tok::block_end) {
            if (!s->assignments.empty()) expect_op(Op::comma);
            Target t = parse_assign_target(false, false);
            {
                Enter inner(*this, s->scope);
                // The target belongs to the inner scope, which closes again before its value is
                // parsed. In `with a = 1, b = a` the last `a` is thus the one outside the block.
                declare(t);
            }
            // The values are read outside of the block.
            expect_op(Op::assign);
            s->assignments.emplace_back(std::move(t), parse_expression());
        }
        expect_block_end();
        Enter inner(*this, s->scope);
        s->body = parse_body({"endwith"});
        end_tag("endwith");
        return s;
    }

    // `with context` / `without context` after an include or import.
    std::optional<bool> parse_context_modifier() {
        // Both words are checked before either is consumed, so a `with` not followed by `context`
        // is left alone.
        if ((is_name("with") || is_name("without")) && peek_is_name("context")) {
            bool with = is_name("with");
            next();
            next();
            return with;
        }
        return std::nullopt;
    }

    StmtPtr parse_include(std::uint32_t line) {
        auto s = std::make_unique<Include>(line);
        s->name = parse_expression();
        // Again two words ahead: `ignore` without `missing` stays unread and then fails as a
        // missing end of block.
        if (is_name("ignore") && peek_is_name("missing")) {
            next();
            next();
            s->ignore_missing = true;
        }
        if (auto c = parse_context_modifier()) s->with_context = *c;
        expect_block_end();
        return s;
    }

    StmtPtr parse_import(std::uint32_t line) {
        auto s = std::make_unique<Import>(line);
        s->name = parse_expression();
        if (!skip_name("as")) fail("expected 'as'");
        s->alias = expect_identifier();
        s->slot = declare(s->alias);
        if (auto c = parse_context_modifier()) s->with_context = *c;
        expect_block_end();
        return s;
    }

    StmtPtr parse_from(std::uint32_t line) {
        auto s = std::make_unique<FromImport>(line);
        s->name = parse_expression();
        if (!skip_name("import")) fail("expected 'import'");
        while (true) {
            // From the second name on a comma must lead; where it is absent, the list ends.
            if (!s->names.empty() && !skip_op(Op::comma)) break;
            // Tried before a name is read, or `with` would be imported as one. It covers `import
            // a, with context`; the check after the loop covers the form without the comma.
            if (auto c = parse_context_modifier()) {
                s->with_context = *c;
                break;
            }
            if (cur().type != Tok::name) {
                if (s->names.empty()) fail("expected a name to import");
                break;
            }
            std::string n = expect_identifier();
            std::string alias = n;
            if (skip_name("as")) alias = expect_identifier();
            // `slots` and `names` grow together, so slot i belongs to pair i. `a as b, c` gives
            // the pairs (a, b) and (c, c), with slots for `b` and `c`.
            s->slots.push_back(declare(alias));
            s->names.emplace_back(std::move(n), std::move(alias));
        }
        if (auto c = parse_context_modifier()) s->with_context = *c;
        expect_block_end();
        return s;
    }

    // ---- expressions ----

    ExprPtr parse_expression(bool with_condexpr = true) {
        Depth d(*this);
        // `not` binds looser than comparisons and arithmetic, so it cannot be read as a single
        // operand and has to enter from the top: `not a == b` is not (a == b).
        if (is_name("not")) return with_condexpr ? parse_condexpr() : parse_or();
        // Most expressions are a single operand: when no operator follows it, the levels of
        // precedence would each hand it back unchanged.
        std::uint32_t line = cur().line;
        ExprPtr e = parse_unary(true);
        if (!continues_operand()) return e;
        // The operand goes down through the levels to parse_pow, which uses it instead of reading
        // one. For `a + b`, `a` comes back up to parse_math1, which then finds the `+`.
        Lhs lhs{std::move(e), line};
        return with_condexpr ? parse_condexpr(std::move(lhs)) : parse_or(std::move(lhs));
    }

    // An operator of a level above parse_unary's, which may take the operand before it.
    bool continues_operand() const {
        const Token& t = cur();
        switch (t.type) {
            case Tok::op:
                switch (t.op) {
                    case Op::add:
                    case Op::sub:
                    case Op::mul:
                    case Op::div:
                    case Op::floordiv:
                    case Op::mod:
                    case Op::pow:
                    case Op::tilde:
                        return true;
                    default:
                        return comparison_of(t.op).has_value();
                }
            case Tok::name:
                // `not` is here for `a not in b`. An `if` may also belong to a for loop; parse_or
                // then hands the operand back and leaves the `if` unread.
                return t.text == "if" || t.text == "or" || t.text == "and" || t.text == "in" ||
                       t.text == "not";
            default:
                return false;
        }
    }

    // A comma-separated tuple (an engine list) or a single expression.
    ExprPtr parse_tuple(bool simplified, bool with_condexpr = true) {
        std::uint32_t line = cur().line;
        if (tuple_ends()) fail("expected an expression, got " + describe_current());
        ExprPtr first = simplified ? parse_primary() : parse_expression(with_condexpr);
        // The comma makes the tuple, not the parentheses: `(a)` is `a`, and `(a,)` is a list of
        // one.
        if (!is_op(Op::comma)) return first;
        std::vector<ExprPtr> items;
        items.push_back(std::move(first));
        while (skip_op(Op::comma)) {
            if (tuple_ends()) break;
            items.push_back(simplified ? parse_primary() : parse_expression(with_condexpr));
        }
        auto list = std::make_unique<ListExpr>(line);
        list->items = std::move(items);
        return list;
    }

    bool tuple_ends() const {
        if (cur().type == Tok::var_end || cur().type == Tok::block_end || cur().type == Tok::eof) return true;
        if (is_op(Op::rparen)) return true;
        // These words follow the items in a for tag, so a trailing comma before them ends the
        // tuple: `for x in a, if x`.
        return cur().type == Tok::name &&
               (cur().text == "in" || cur().text == "if" || cur().text == "recursive");
    }

    ExprPtr parse_condexpr(Lhs lhs = {}) {
        ExprPtr e = parse_or(std::move(lhs));
        while (is_name("if")) {
            std::uint32_t line = cur().line;
            next();
            auto c = std::make_unique<CondExpr>(line);
            c->then = std::move(e);
            // Read one level down, so that the test doesn't take a following `if` as its own.
            c->test = parse_or();
            // The `else` part takes in further conditionals: `a if b else c if d else e` is a if b
            // else (c if d else e). Without an `else`, `otherwise` stays null.
            if (skip_name("else")) c->otherwise = parse_condexpr();
            e = std::move(c);
        }
        return e;
    }

    // The pattern of the binary levels: the first operand, perhaps already read, comes from the
    // next tighter level, and a loop then wraps the result so far as the left side. Operators of
    // one level thus group to the left.
    ExprPtr parse_or(Lhs lhs = {}) {
        ExprPtr e = parse_and(std::move(lhs));
        while (is_name("or")) {
            std::uint32_t line = cur().line;
            next();
            e = std::make_unique<Or>(line, std::move(e), parse_and());
        }
        return e;
    }

    ExprPtr parse_and(Lhs lhs = {}) {
        ExprPtr e = parse_not(std::move(lhs));
        while (is_name("and")) {
            std::uint32_t line = cur().line;
            next();
            e = std::make_unique<And>(line, std::move(e), parse_not());
        }
        return e;
    }

    ExprPtr parse_not(Lhs lhs = {}) {
        // With an operand already read, a `not` at this point can only be the start of `not in`,
        // so it is left for parse_compare.
        if (!lhs.expr && is_name("not")) {
            Depth d(*this);
            std::uint32_t line = cur().line;
            next();
            return std::make_unique<Not>(line, parse_not());
        }
        return parse_compare(std::move(lhs));
    }

    ExprPtr parse_compare(Lhs lhs = {}) {
        // The current token is past an operand that was already read, so its line has to come
        // along with it.
        std::uint32_t line = lhs.expr ? lhs.line : cur().line;
        ExprPtr first = parse_math1(std::move(lhs));
        // A chain becomes one node instead of nested ones: `a < b < c` has `a` as its first
        // operand and (lt, b), (lt, c) as the rest.
        std::vector<std::pair<BinaryOp, ExprPtr>> rest;
        while (true) {
            std::optional<BinaryOp> op;
            if (cur().type == Tok::op) {
                op = comparison_of(cur().op);
                if (op) next();
            } else if (is_name("in")) {
                op = BinaryOp::in;
                next();
            } else if (is_name("not") && peek_is_name("in")) {
                // Consumed only when `in` follows, so a `not` elsewhere stays for the caller to
                // deal with.
                op = BinaryOp::not_in;
                next();
                next();
            }
            if (!op) break;
            ExprPtr operand = parse_math1();
            if (*op == BinaryOp::in || *op == BinaryOp::not_in) operand = constant_items(std::move(operand));
            rest.emplace_back(*op, std::move(operand));
        }
        if (rest.empty()) return first;
        auto c = std::make_unique<Compare>(line);
        c->first = std::move(first);
        c->rest = std::move(rest);
        return c;
    }

    ExprPtr parse_math1(Lhs lhs = {}) {
        ExprPtr e = parse_concat(std::move(lhs));
        while (is_op(Op::add) || is_op(Op::sub)) {
            BinaryOp op = is_op(Op::add) ? BinaryOp::add : BinaryOp::sub;
            std::uint32_t line = cur().line;
            next();
            e = std::make_unique<Binary>(line, op, std::move(e), parse_concat());
        }
        return e;
    }

    // `~` binds tighter than `+` and looser than `*`: `a + b ~ c * d` is a + (b ~ (c * d)).
    ExprPtr parse_concat(Lhs lhs = {}) {
        ExprPtr e = parse_math2(std::move(lhs));
        while (is_op(Op::tilde)) {
            std::uint32_t line = cur().line;
            next();
            e = std::make_unique<Binary>(line, BinaryOp::concat, std::move(e), parse_math2());
        }
        return e;
    }

    ExprPtr parse_math2(Lhs lhs = {}) {
        ExprPtr e = parse_pow(std::move(lhs));
        while (true) {
            std::optional<BinaryOp> op;
            if (is_op(Op::mul))
                op = BinaryOp::mul;
            else if (is_op(Op::div))
                op = BinaryOp::div;
            else if (is_op(Op::floordiv))
                op = BinaryOp::floordiv;
            else if (is_op(Op::mod))
                op = BinaryOp::mod;
            if (!op) return e;
            std::uint32_t line = cur().line;
            next();
            // `8 / 4 / 2` becomes (8 / 4) / 2.
            e = std::make_unique<Binary>(line, *op, std::move(e), parse_pow());
        }
    }

    ExprPtr parse_pow(Lhs lhs = {}) {
        // The ready operand's way down ends here. It was read by the same parse_unary call that
        // would run otherwise, so both paths give the same tree.
        ExprPtr e = lhs.expr ? std::move(lhs.expr) : parse_unary(true);
        while (is_op(Op::pow)) {
            std::uint32_t line = cur().line;
            next();
            // Powers group to the left too: `2 ** 3 ** 2` is (2 ** 3) ** 2, which is 64. A sign
            // belongs to its operand, so `-2 ** 2` is (-2) ** 2.
            e = std::make_unique<Binary>(line, BinaryOp::pow, std::move(e), parse_unary(true));
        }
        return e;
    }

    ExprPtr parse_unary(bool with_filter) {
        Depth d(*this);
        std::uint32_t line = cur().line;
        ExprPtr e;
        bool grouped = false;
        if (is_op(Op::sub) || is_op(Op::add)) {
            bool minus = is_op(Op::sub);
            next();
            // The inner operand takes its own attributes and calls but no filters, so `-x.y|abs`
            // negates `x.y` and then filters the negated value. A plus sign makes a node too, with
            // `minus` false.
            e = std::make_unique<Negate>(line, parse_unary(false), minus);
        } else {
            // Noted before parse_primary consumes the parenthesis; afterwards the node no longer
            // shows it.
            grouped = is_op(Op::lparen);
            e = parse_primary();
        }
        e = parse_postfix(std::move(e), grouped);
        if (with_filter) e = parse_filter_expr(std::move(e));
        return e;
    }

    ExprPtr parse_primary() {
        Depth d(*this);
        const Token& t = cur();
        std::uint32_t line = t.line;
        switch (t.type) {
            case Tok::name: {
                std::string_view n = t.text;
                next();
                // The constants are tested first, so these words never become reads, even where a
                // scope stores such a name.
                if (n == "true" || n == "True") return std::make_unique<Literal>(line, Value(true));
                if (n == "false" || n == "False") return std::make_unique<Literal>(line, Value(false));
                if (n == "none" || n == "None") return std::make_unique<Literal>(line, Value::none());
                // Only noted for parse_macro_body, which gives the name a slot; the read itself is
                // made like any other.
                if (n == "varargs") special_names_.varargs = true;
                if (n == "kwargs") special_names_.kwargs = true;
                if (n == "caller") special_names_.caller = true;
                return read(std::string(n), line);
            }
            case Tok::string: {
                std::string s(t.text);
                next();
                // Neighbouring strings join into one literal: `'a' 'b'` is `'ab'`.
                while (cur().type == Tok::string) {
                    s += cur().text;
                    next();
                }
                return std::make_unique<Literal>(line, Value(std::move(s)));
            }
            case Tok::integer: {
                std::optional<Int> v = integer_value(t.text);
                // Checked before moving on, so the failure carries the literal's own line.
                if (!v) fail("integer literal too large");
                next();
                return std::make_unique<Literal>(line, Value(*v));
            }
            case Tok::floating: {
                // strtod stops at an underscore, so it is given the cleaned text: `1_0.5` is read
                // from `10.5`, where the raw text would give 1.
                double f = std::strtod(number_text(t.text).c_str(), nullptr);
                next();
                return std::make_unique<Literal>(line, Value(f));
            }
            case Tok::op:
                if (t.op == Op::lparen) {
                    next();
                    // Empty parentheses are an empty list; parse_tuple would fail on them.
                    if (skip_op(Op::rparen)) return std::make_unique<ListExpr>(line);
                    ExprPtr e = parse_tuple(false);
                    expect_op(Op::rparen);
                    return e;
                }
                if (t.op == Op::lbracket) return parse_list();
                if (t.op == Op::lbrace) return parse_dict();
                break;
            default:
                break;
        }
        fail("unexpected " + describe_current());
    }

    ExprPtr parse_list() {
        auto l = std::make_unique<ListExpr>(cur().line);
        expect_op(Op::lbracket);
        while (!is_op(Op::rbracket)) {
            if (!l->items.empty()) expect_op(Op::comma);
            // Allows a trailing comma. A lone comma, as in `[,]`, still fails, because an item is
            // expected first.
            if (is_op(Op::rbracket)) break;
            l->items.push_back(parse_expression());
        }
        expect_op(Op::rbracket);
        return l;
    }

    ExprPtr parse_dict() {
        auto d = std::make_unique<DictExpr>(cur().line);
        expect_op(Op::lbrace);
        while (!is_op(Op::rbrace)) {
            if (!d->items.empty()) expect_op(Op::comma);
            if (is_op(Op::rbrace)) break;
            // Keys are full expressions, so `{a: 1}` uses the value of the variable `a`, not the
            // text `a`.
            ExprPtr k = parse_expression();
            expect_op(Op::colon);
            d->items.emplace_back(std::move(k), parse_expression());
        }
        expect_op(Op::rbrace);
        return d;
    }

    // Attributes, subscripts and calls after `e`. Of the primaries, only one in parentheses
    // (`grouped`) may be an attribute `x.name` itself; each postfix tells what it makes.
    ExprPtr parse_postfix(ExprPtr e, bool grouped) {
        // `(x.name)(1)` is a method call just like `x.name(1)`. The flag has to be true only when
        // `e` is a GetAttr, since make_call casts on its word.
        bool attribute = grouped && is_attribute(*e);
        while (true) {
            if (is_op(Op::dot) || is_op(Op::lbracket)) {
                // `x.0` also starts with a dot but makes a GetItem, so the token after the dot
                // decides.
                attribute = is_op(Op::dot) && peek().type == Tok::name;
                e = parse_subscript(std::move(e));
            } else if (is_op(Op::lparen)) {
                e = make_call(std::move(e), attribute);
                // The result of a call is no attribute: in `x.f()()` the second call is an
                // ordinary one.
                attribute = false;
            } else {
                return e;
            }
        }
    }

    // GetAttr is final: its type alone tells it, without the walk of a dynamic cast.
    static bool is_attribute(const Expr& e) { return typeid(e) == typeid(GetAttr); }

    ExprPtr parse_filter_expr(ExprPtr e) {
        // Filters and tests apply in the order written and bind tighter than any binary operator:
        // `a == b is c` is a == (b is c).
        while (true) {
            if (is_op(Op::pipe))
                e = parse_filter(std::move(e));
            else if (is_name("is"))
                e = parse_test(std::move(e));
            else if (is_op(Op::lparen))  // what a filter or test gives is called as a value
                e = make_call(std::move(e), false);
            else
                return e;
        }
    }

    // A call; `x.name(...)` becomes a method call (`attribute`: the callee is that `x.name`).
    ExprPtr make_call(ExprPtr callee, bool attribute) {
        std::uint32_t line = cur().line;
        if (attribute) {
            auto* attr = static_cast<GetAttr*>(callee.get());
            auto m = std::make_unique<MethodCall>(line);
            // The object and the name are moved out of the attribute node, whose empty shell goes
            // away with `callee`.
            m->receiver = std::move(attr->object);
            m->name = std::move(attr->name);
            parse_call_args(m->args);
            return m;
        }
        auto c = std::make_unique<Call>(line);
        c->callee = std::move(callee);
        parse_call_args(c->args);
        return c;
    }

    ExprPtr parse_subscript(ExprPtr e) {
        std::uint32_t line = cur().line;
        if (skip_op(Op::dot)) {
            if (cur().type == Tok::name) {
                std::string n(cur().text);
                next();
                return std::make_unique<GetAttr>(line, std::move(e), std::move(n));
            }
            if (cur().type == Tok::integer) {
                // `x.12`, as strtoll reads it: its largest value when too large for it.
                const std::optional<Int> digits = integer_value(cur().text);
                const Int v = digits && *digits <= LLONG_MAX ? *digits : Int{LLONG_MAX};
                next();
                return std::make_unique<GetItem>(line, std::move(e),
                                                 std::make_unique<Literal>(line, Value(v)));
            }
            fail("expected name or number");
        }
        expect_op(Op::lbracket);
        // Null means that the part was not written: `x[1:]` sets only the start, and `x[::2]` only
        // the step.
        ExprPtr start, stop, step;
        bool slice = false;
        if (!is_op(Op::colon)) start = parse_expression();
        if (skip_op(Op::colon)) {
            slice = true;
            if (!is_op(Op::rbracket) && !is_op(Op::colon)) stop = parse_expression();
            if (skip_op(Op::colon) && !is_op(Op::rbracket)) step = parse_expression();
        } else if (is_op(Op::comma)) {
            // Several subscripts form one list as the key: `x[a, b]` looks up [a, b].
            auto l = std::make_unique<ListExpr>(line);
            l->items.push_back(std::move(start));
            while (skip_op(Op::comma)) {
                if (is_op(Op::rbracket)) break;
                l->items.push_back(parse_expression());
            }
            start = std::move(l);
        }
        expect_op(Op::rbracket);
        if (!slice) return std::make_unique<GetItem>(line, std::move(e), std::move(start));
        auto s = std::make_unique<Slice>(line);
        s->object = std::move(e);
        s->start = std::move(start);
        s->stop = std::move(stop);
        s->step = std::move(step);
        return s;
    }

    // Into the node's own arguments, which are empty, rather than a copy moved there.
    void parse_call_args(CallArgs& a) {
        expect_op(Op::lparen);
        bool first = true;
        while (!is_op(Op::rparen)) {
            if (!first) {
                expect_op(Op::comma);
                if (is_op(Op::rparen)) break;
            }
            first = false;
            if (skip_op(Op::mul)) {
                a.star = parse_expression();
            } else if (skip_op(Op::pow)) {
                // `**` is the same token as the power operator; at the start of an argument it
                // unpacks keywords.
                a.double_star = parse_expression();
            } else if (cur().type == Tok::name && peek().op == Op::assign) {
                // The `=` one token ahead tells a keyword from a positional argument that is
                // merely a name.
                std::string n(cur().text);
                next();
                next();
                a.keywords.emplace_back(std::move(n), parse_expression());
            } else {
                // Positional arguments come first: `f(a=1, 2)` fails at the 2.
                if (!a.keywords.empty() || a.star || a.double_star)
                    fail("invalid syntax for function call expression");
                a.positional.push_back(parse_expression());
            }
        }
        expect_op(Op::rparen);
    }

    std::string parse_dotted_name() {
        std::string n = expect_identifier();
        // The dots belong to the name, so `x|a.b` applies one filter called `a.b`.
        while (is_op(Op::dot)) {
            next();
            n += '.';
            n += expect_identifier();
        }
        return n;
    }

    ExprPtr parse_filter(ExprPtr e) {
        while (skip_op(Op::pipe)) {
            auto f = parse_filter_call();
            // Set before planning, which follows the operands. Every filter is planned as it is
            // built, so a shorter chain inside a longer one has its own steps.
            f->operand = std::move(e);
            plan_text_steps(*f);
            e = std::move(f);
        }
        return e;
    }

    ExprPtr parse_test(ExprPtr e) {
        auto t = std::make_unique<Test>(cur().line);
        next();  // is
        if (skip_name("not")) t->negated = true;
        t->operand = std::move(e);
        t->name = parse_dotted_name();
        t->builtin = builtin_test(t->name);
        // An argument may come without parentheses, as in `x is divisibleby 3`. The three words
        // excluded below carry on the outer expression instead, as in `x is defined and y`.
        if (is_op(Op::lparen)) {
            parse_call_args(t->args);
        } else if ((cur().type == Tok::name || cur().type == Tok::string || cur().type == Tok::integer ||
                    cur().type == Tok::floating || is_op(Op::lbracket) || is_op(Op::lbrace)) &&
                   !is_name("else") && !is_name("or") && !is_name("and")) {
            if (is_name("is")) fail("You cannot chain multiple tests with is");
            bool grouped = is_op(Op::lparen);
            // One primary with its attributes, subscripts and calls, but without filters or
            // operators: `x is eq 3|f` filters the result of the test.
            t->args.positional.push_back(parse_postfix(parse_primary(), grouped));
        }
        return t;
    }

    const std::vector<Token>& toks_;
    const Settings& settings_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // Loops open around the current token, counted within the macro body being parsed.
    std::size_t loop_depth_ = 0;
    // Every scope entered so far, in order of entry; it never shrinks during a parse.
    std::vector<OpenScope> scopes_;
    std::uint32_t open_ = no_scope;
    struct Read {
        Name* name;
        // The number of the scope that was open at the read, where bind_reads starts its walk.
        std::uint32_t at;
    };
    std::vector<Read> reads_;
    // Which of the three names have been read since the innermost macro body began.
    struct {
        bool varargs = false, kwargs = false, caller = false;
    } special_names_;
};

}  // namespace

namespace {

// The tokens of the prefix and the source, which `compiled` then holds; the two are joined into
// one source when the prefix doesn't end right after a tag.
Result<Tokens> tokens_of(Template::Compiled& compiled, std::shared_ptr<const std::string> prefix,
                         std::shared_ptr<const std::string> source, const Settings& settings) {
    if (prefix && !prefix->empty()) {
        if (auto tokens = tokenize_after(*prefix, *source, settings)) {
            // Moving the pointers leaves the strings where they are, so whatever in the tokens
            // points into them stays valid.
            compiled.prefix = std::move(prefix);
            compiled.source = std::move(source);
            return std::move(*tokens);
        }
        // The joined text replaces the source alone, and `compiled.prefix` stays empty.
        source = std::make_shared<const std::string>(*prefix + *source);
    }
    // Stored before tokenizing, so that the tokens are made from the very string `compiled` keeps
    // alive.
    compiled.source = std::move(source);
    return tokenize(*compiled.source, settings);
}

}  // namespace

Result<std::shared_ptr<const Template::Compiled>> parse_template(std::string name,
                                                                 std::shared_ptr<const std::string> prefix,
                                                                 std::shared_ptr<const std::string> source,
                                                                 const Settings& settings) {
    auto compiled = std::make_shared<Template::Compiled>();
    const auto tokens = tokens_of(*compiled, std::move(prefix), std::move(source), settings);
    if (!tokens) {
        Error e = tokens.error();
        // Copied here, as the name is moved into `compiled` only after this way out.
        e.template_name = name;
        return std::unexpected(std::move(e));
    }
    compiled->name = std::move(name);
    if (settings.auto_escape) compiled->escape_mode = settings.auto_escape(compiled->name);
    try {
        // The tree and its root scope go into the same object. The scope is filled in place and
        // stays there, as the Parser keeps a pointer to it until the parse is over.
        compiled->body = Parser(tokens->list, settings).parse_all(compiled->scope);
    } catch (const SyntaxFailure& f) {
        // `compiled` is dropped on this path, so its name can be moved into the error.
        return std::unexpected(
            Error{ErrorKind::syntax_error, f.detail, std::move(compiled->name), f.line, nullptr});
    }
    // Handed out as const, so those who share the template cannot change its tree through this
    // pointer.
    return std::shared_ptr<const Template::Compiled>(std::move(compiled));
}

}  // namespace jinja
