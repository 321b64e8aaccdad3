/*
 * Builds a node tree from libyaml's event stream and stops at the first syntax error, unsupported
 * construct or exceeded limit. `run` pulls the events and `on_event` sorts them out to the
 * handlers; open lists and maps wait on `stack_`, and `attach` hands a finished node to the
 * innermost one or makes it the root. Anchored nodes are kept in `anchors_` with their size,
 * height and nesting, so that `on_alias` can test an expansion against the limits before it copies
 * anything. Merge sources are set aside until their map ends, when `sort_out_merges` places their
 * entries.
 */
#include "lib/yaml/reader.h"

#include <yaml.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/text/utf8.h"
#include "lib/yaml/comments.h"
#include "lib/yaml/scalar.h"

namespace yaml {
namespace {

constexpr std::string_view merge_message =
    "invalid YAML merge key (`<<`): `<<` must be a map or a list of maps";
constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

// A map holds this many keys before its duplicate check switches from a scan to a hash set.
constexpr std::size_t key_scan_limit = 16;

// An anchored node kept for its aliases, with what one expansion of it costs.
struct Anchored {
    Node node;
    std::uint64_t nodes = 0;    // value nodes in it
    std::uint64_t events = 0;   // nodes and keys in it: what one expansion replays
    std::uint32_t height = 0;   // levels of lists and maps
    std::uint32_t nesting = 0;  // expansions nested inside it
};

// Entries merged in through `<<`, to be placed where the key stood.
struct Merge {
    // Counted in written entries: in `a: 1`, `<<: *m`, `b: 2` it is 1.
    std::size_t position = 0;
    std::vector<Entry> entries;
};

// A list or map being built.
struct Frame {
    Node node;
    std::optional<std::string> anchor;
    // The counters as they stood before this node was counted, so that `on_end` gets its whole
    // cost, itself included, by subtraction.
    std::uint64_t nodes_at_start = 0;
    std::uint64_t events_at_start = 0;
    std::uint32_t child_height = 0;
    std::uint32_t nesting = 0;
    // Map state: the key waiting for its value.
    bool has_key = false;
    // Describes only the waiting key, while `has_merge_key` stays set until the map ends so that a
    // second `<<` is refused.
    bool key_is_merge = false;
    bool has_merge_key = false;
    Key key;
    std::vector<Merge> merges;
    std::unordered_set<std::string> keys;  // used once the map is large
};

enum class TagUse { none, as_string, refused };

TagUse tag_use(const yaml_char_t* tag) {
    if (tag == nullptr) return TagUse::none;
    const std::string_view text(reinterpret_cast<const char*>(tag));
    if (text == "!" || text == "tag:yaml.org,2002:str") return TagUse::as_string;
    // Other core tags are accepted without effect: a plain scalar under `!!int` is still resolved
    // from its text alone.
    if (text.starts_with(core_tag_prefix)) return TagUse::none;
    return TagUse::refused;
}

std::string_view view_of(const yaml_char_t* text) {
    return text == nullptr ? std::string_view{} : reinterpret_cast<const char*>(text);
}

// Holds the state of one parse: the counters are never reset, and `text_` and `limits_` refer to
// the caller's data, which must outlive the builder.
class Builder {
  public:
    Builder(std::string_view text, const Limits& limits) : text_(text), limits_(limits) {}

    std::expected<Node, Error> run();

  private:
    std::optional<Error> on_event(const yaml_event_t& event);
    std::optional<Error> on_scalar(const yaml_event_t& event);
    std::optional<Error> on_alias(const yaml_event_t& event);
    std::optional<Error> on_start(const yaml_event_t& event, Kind kind, const yaml_char_t* anchor,
                                  const yaml_char_t* tag);
    std::optional<Error> on_end();
    std::optional<Error> take_key(Key key, bool is_merge, const yaml_mark_t& mark);
    std::optional<Error> attach(Node node, std::uint32_t height, std::uint32_t nesting,
                                const yaml_mark_t& mark);
    std::optional<Error> merge_into(Frame& frame, const Node& source, const yaml_mark_t& mark);
    std::optional<Error> define_anchor(std::string name, const Node& node, std::uint64_t nodes,
                                       std::uint64_t events, std::uint32_t height, std::uint32_t nesting,
                                       const yaml_mark_t& mark);
    std::optional<Error> count_node(const yaml_mark_t& mark);
    // In a map, keys and values take turns: `take_key` sets `has_key` and `attach` clears it.
    bool expects_key() const {
        return !stack_.empty() && stack_.back().node.kind == Kind::map && !stack_.back().has_key;
    }

    std::string_view text_;
    const Limits& limits_;
    std::vector<Frame> stack_;
    std::optional<Node> root_;
    std::unordered_map<std::string, Anchored> anchors_;
    std::uint64_t documents_ = 0;
    std::uint64_t events_ = 0;
    std::uint64_t nodes_ = 0;
    std::uint64_t built_ = 0;  // nodes and keys, aliases expanded
    std::uint64_t scalar_bytes_ = 0;
    std::uint64_t merge_keys_ = 0;
    std::uint64_t anchor_count_ = 0;
    std::uint64_t alias_count_ = 0;
    // One budget for alias expansions and for the copies kept under anchors of lists and maps.
    std::uint64_t replayed_ = 0;
    CommentCounter comments_;
};

// libyaml counts lines and columns from 0, errors from 1.
Error error_at(const yaml_mark_t& mark, std::string message) {
    return Error{std::move(message), mark.line + 1, mark.column + 1};
}

// Runs when the map ends, because a key written after `<<` also beats a merged one. With `a: 1`,
// then `<<` over `{a: 9, c: 3}` and `{c: 4, d: 5}`, then `b: 2`, the result is `a: 1`, `c: 3`, `d:
// 5`, `b: 2`.
void sort_out_merges(Frame& frame) {
    // Collected up front, as copies, since the loops below move the entries away.
    std::unordered_set<std::string> explicit_keys;
    for (const Entry& entry : frame.node.entries) explicit_keys.insert(entry.key.text);
    std::unordered_set<std::string> merged_keys;
    std::vector<Entry> result;
    SharedVector<Entry>& written = frame.node.entries;
    std::size_t next = 0;
    for (Merge& merge : frame.merges) {
        for (; next < merge.position; ++next) result.push_back(std::move(written[next]));
        // Keys written in the map win over merged ones; among merged maps the earlier wins.
        for (Entry& entry : merge.entries) {
            if (explicit_keys.contains(entry.key.text)) continue;
            if (!merged_keys.insert(entry.key.text).second) continue;
            result.push_back(std::move(entry));
        }
    }
    for (; next < written.size(); ++next) result.push_back(std::move(written[next]));
    written = std::move(result);
    frame.merges.clear();
}

bool has_key(Frame& frame, const std::string& text) {
    const auto& entries = frame.node.entries;
    if (entries.size() < key_scan_limit) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.key.text == text; });
    }
    // Filled once, by the check for the 17th key; from then on `take_key` adds each new ordinary
    // key.
    if (frame.keys.empty()) {
        for (const Entry& entry : entries) frame.keys.insert(entry.key.text);
    }
    return frame.keys.contains(text);
}

std::expected<Node, Error> Builder::run() {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) return std::unexpected(Error{"out of memory"});
    // libyaml reads from this buffer without copying it, so the text must stay alive until the
    // parser is deleted.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    comments_.start(text_, limits_.comment_bytes);

    std::optional<Error> failure;
    bool done = false;
    while (!done && !failure) {
        yaml_event_t event;
        if (yaml_parser_parse(&parser, &event) == 0) {
            std::string message = parser.problem != nullptr ? parser.problem : "invalid YAML";
            if (parser.context != nullptr) message.append(" ").append(parser.context);
            // libyaml sets no problem mark for a reader error, such as a malformed byte sequence,
            // so that error carries no position.
            failure = parser.error == YAML_READER_ERROR ? Error{std::move(message)}
                                                        : error_at(parser.problem_mark, std::move(message));
            break;
        }
        done = event.type == YAML_STREAM_END_EVENT;
        failure = on_event(event);
        // Frees the strings the event points to, also after a failure, so the handlers must copy
        // whatever they keep.
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    if (failure) return std::unexpected(std::move(*failure));
    // An empty text, or one of comments alone, has no root and gives a null node.
    if (!root_) return Node{};
    return std::move(*root_);
}

std::optional<Error> Builder::on_event(const yaml_event_t& event) {
    if (++events_ > limits_.events) {
        return error_at(event.start_mark,
                        fmt::format("the text has more than {} parser events", limits_.events));
    }
    // The gap must be scanned before `skip_to` moves past the event, because the counter only goes
    // forward.
    if (auto failure = comments_.gap_before(event.start_mark.index, event.start_mark)) {
        return failure;
    }
    comments_.skip_to(event.end_mark.index);
    switch (event.type) {
        case YAML_DOCUMENT_START_EVENT:
            if (++documents_ > 1) {
                return error_at(event.start_mark,
                                "found a second document; a file holds exactly one document");
            }
            return std::nullopt;
        case YAML_SCALAR_EVENT:
            return on_scalar(event);
        case YAML_ALIAS_EVENT:
            return on_alias(event);
        case YAML_SEQUENCE_START_EVENT:
            return on_start(event, Kind::list, event.data.sequence_start.anchor,
                            event.data.sequence_start.tag);
        case YAML_MAPPING_START_EVENT:
            return on_start(event, Kind::map, event.data.mapping_start.anchor, event.data.mapping_start.tag);
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            return on_end();
        default:
            return std::nullopt;
    }
}

std::optional<Error> Builder::count_node(const yaml_mark_t& mark) {
    ++built_;
    if (++nodes_ > limits_.nodes) {
        return error_at(mark, fmt::format("the document has more than {} nodes", limits_.nodes));
    }
    return std::nullopt;
}

std::optional<Error> Builder::on_scalar(const yaml_event_t& event) {
    const auto& scalar = event.data.scalar;
    const TagUse use = tag_use(scalar.tag);
    if (use == TagUse::refused) {
        return error_at(event.start_mark, fmt::format("unsupported tag `{}`", view_of(scalar.tag)));
    }
    // Keys and values both count, with the length after quotes and escapes are resolved.
    scalar_bytes_ += scalar.length;
    if (scalar_bytes_ > limits_.scalar_bytes) {
        return error_at(event.start_mark,
                        fmt::format("the text has more than {} bytes of scalars", limits_.scalar_bytes));
    }
    std::string text(reinterpret_cast<const char*>(scalar.value), scalar.length);
    // Quotes, block style or a string tag keep the text as it is: `12` becomes a number, `"12"`
    // stays a string, and a quoted `<<` is an ordinary key.
    const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE && use == TagUse::none;
    const yaml_mark_t& mark = event.start_mark;
    if (expects_key()) {
        const bool is_merge = plain && text == "<<";
        if (scalar.anchor != nullptr) {
            // An anchored key is kept as a string, so an alias to the key `12` gives text, not a
            // number.
            if (auto failure = define_anchor(std::string(view_of(scalar.anchor)), string_scalar(text), 1, 1,
                                             0, 0, mark)) {
                return failure;
            }
        }
        return take_key(Key{std::move(text), mark.line + 1}, is_merge, mark);
    }
    Node node = plain ? resolve_plain_scalar(std::move(text)) : string_scalar(std::move(text));
    node.line = mark.line + 1;
    node.column = mark.column + 1;
    if (auto failure = count_node(mark)) return failure;
    if (scalar.anchor != nullptr) {
        if (auto failure = define_anchor(std::string(view_of(scalar.anchor)), node, 1, 1, 0, 0, mark)) {
            return failure;
        }
    }
    return attach(std::move(node), 0, 0, mark);
}

std::optional<Error> Builder::on_alias(const yaml_event_t& event) {
    const yaml_mark_t& mark = event.start_mark;
    ++alias_count_;
    if (alias_count_ > limits_.aliases) {
        return error_at(mark, fmt::format("the text has more than {} aliases", limits_.aliases));
    }
    // The ratio applies from the 100th alias on, against the anchors defined so far: ten anchors
    // allow 100 aliases, and the 101st fails.
    if (alias_count_ >= 100 && alias_count_ > 10 * anchor_count_) {
        return error_at(mark, "the text has more than 10 aliases for each anchor");
    }
    const std::string_view name = view_of(event.data.alias.anchor);
    const auto found = anchors_.find(std::string(name));
    // A list or map gets its anchor only when it ends, so an alias inside it can't refer to the
    // unfinished node and no cycle can form.
    if (found == anchors_.end()) {
        return error_at(mark, fmt::format("alias `*{}` names no anchor defined before it", name));
    }
    const Anchored& anchored = found->second;
    // As a key the alias supplies only its text, even when that is `<<`, which here is never a
    // merge.
    if (expects_key()) {
        if (!anchored.node.is_scalar()) return error_at(mark, "map keys must be text");
        return take_key(Key{anchored.node.text, mark.line + 1}, false, mark);
    }
    // The 1 is this expansion itself, on top of those already inside the anchored node.
    if (anchored.nesting + 1 > limits_.expansion_nesting) {
        return error_at(
            mark, fmt::format("aliases are expanded more than {} levels deep", limits_.expansion_nesting));
    }
    // With three levels open, an anchored tree of height 2 reaches level 5.
    if (stack_.size() + anchored.height > limits_.depth) {
        return error_at(mark,
                        fmt::format("lists and maps are nested more than {} levels deep", limits_.depth));
    }
    replayed_ += anchored.events;
    if (replayed_ > limits_.replayed_events) {
        return error_at(
            mark, fmt::format("expanding aliases replays more than {} events", limits_.replayed_events));
    }
    // Counted as if the tree had been written out here, so that an enclosing anchor's cost
    // includes what its aliases expand to.
    nodes_ += anchored.nodes;
    built_ += anchored.events;
    if (nodes_ > limits_.nodes) {
        return error_at(mark, fmt::format("the document has more than {} nodes", limits_.nodes));
    }
    // The top node takes the alias's position; the nodes below it keep those of the anchored text
    // and share its storage.
    Node copy = anchored.node;
    copy.line = mark.line + 1;
    copy.column = mark.column + 1;
    return attach(std::move(copy), anchored.height, anchored.nesting + 1, mark);
}

std::optional<Error> Builder::on_start(const yaml_event_t& event, Kind kind, const yaml_char_t* anchor,
                                       const yaml_char_t* tag) {
    const yaml_mark_t& mark = event.start_mark;
    if (expects_key()) return error_at(mark, "map keys must be text");
    if (tag_use(tag) == TagUse::refused) {
        return error_at(mark, fmt::format("unsupported tag `{}`", view_of(tag)));
    }
    if (stack_.size() + 1 > limits_.depth) {
        return error_at(mark,
                        fmt::format("lists and maps are nested more than {} levels deep", limits_.depth));
    }
    if (auto failure = count_node(mark)) return failure;
    Frame& frame = stack_.emplace_back();
    frame.node.kind = kind;
    frame.node.line = mark.line + 1;
    frame.node.column = mark.column + 1;
    if (anchor != nullptr) frame.anchor = std::string(view_of(anchor));
    // `count_node` has just added this node, hence the 1. A map of two scalar entries thus costs 3
    // nodes and 5 events: itself, two values and, for events, two keys.
    frame.nodes_at_start = nodes_ - 1;
    frame.events_at_start = built_ - 1;
    return std::nullopt;
}

std::optional<Error> Builder::on_end() {
    // The frame leaves the stack first, so that `attach` finds the parent on top.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    // Merges are settled before the anchor is stored, so its aliases repeat the finished map.
    if (!frame.merges.empty()) sort_out_merges(frame);
    const std::uint32_t height = frame.child_height + 1;
    // Rebuilt from the 1-based start position, so errors raised here point at the beginning of the
    // list or map.
    const yaml_mark_t mark{0, frame.node.line - 1, frame.node.column - 1};
    if (frame.anchor) {
        if (auto failure = define_anchor(std::move(*frame.anchor), frame.node, nodes_ - frame.nodes_at_start,
                                         built_ - frame.events_at_start, height, frame.nesting, mark)) {
            return failure;
        }
    }
    return attach(std::move(frame.node), height, frame.nesting, mark);
}

std::optional<Error> Builder::define_anchor(std::string name, const Node& node, std::uint64_t nodes,
                                            std::uint64_t events, std::uint32_t height, std::uint32_t nesting,
                                            const yaml_mark_t& mark) {
    if (++anchor_count_ > limits_.anchors) {
        return error_at(mark, fmt::format("the text has more than {} anchors", limits_.anchors));
    }
    // Keeping the anchored copy costs as much as one expansion, so it counts against the same
    // budget: otherwise nested anchors could copy a large tree many times over.
    if (!node.is_scalar()) {
        replayed_ += events;
        if (replayed_ > limits_.replayed_events) {
            return error_at(
                mark, fmt::format("expanding aliases replays more than {} events", limits_.replayed_events));
        }
    }
    // A repeated name replaces the earlier node for later aliases; expansions already made stay as
    // they are.
    anchors_.insert_or_assign(std::move(name), Anchored{node, nodes, events, height, nesting});
    return std::nullopt;
}

std::optional<Error> Builder::take_key(Key key, bool is_merge, const yaml_mark_t& mark) {
    Frame& frame = stack_.back();
    if (is_merge) {
        // One `<<` per map; several sources are given as a list.
        if (frame.has_merge_key) return error_at(mark, "duplicate key `<<`");
        if (++merge_keys_ > limits_.merge_keys) {
            return error_at(mark, fmt::format("the text has more than {} merge keys", limits_.merge_keys));
        }
        frame.has_merge_key = true;
    } else {
        if (has_key(frame, key.text)) {
            return error_at(mark, fmt::format("duplicate key `{}`", key.text));
        }
        // The entry itself is appended only when its value arrives, so the set gets the key here;
        // while it is empty, `has_key` scans the entries.
        if (!frame.keys.empty()) frame.keys.insert(key.text);
    }
    // A key costs one event but no node.
    ++built_;
    frame.has_key = true;
    frame.key_is_merge = is_merge;
    frame.key = std::move(key);
    return std::nullopt;
}

std::optional<Error> Builder::merge_into(Frame& frame, const Node& source, const yaml_mark_t& mark) {
    // The merged entries are copied: the source may be an anchored map that aliases share.
    Merge merge{frame.node.entries.size(), {}};
    if (source.kind == Kind::map) {
        merge.entries.assign(source.entries.begin(), source.entries.end());
    } else if (source.kind == Kind::list) {
        // Maps are joined in list order, which lets the earlier one win in `sort_out_merges`.
        for (const Node& item : source.items) {
            if (item.kind != Kind::map) return error_at(mark, std::string(merge_message));
            merge.entries.insert(merge.entries.end(), item.entries.begin(), item.entries.end());
        }
    } else {
        return error_at(mark, std::string(merge_message));
    }
    frame.merges.push_back(std::move(merge));
    return std::nullopt;
}

// Called once a node is complete: a scalar, an expanded alias or a closed list or map. `height`
// and `nesting` raise the parent's maxima, from which `on_end` later takes the parent's own height
// and nesting.
std::optional<Error> Builder::attach(Node node, std::uint32_t height, std::uint32_t nesting,
                                     const yaml_mark_t& mark) {
    if (stack_.empty()) {
        root_ = std::move(node);
        return std::nullopt;
    }
    Frame& frame = stack_.back();
    frame.child_height = std::max(frame.child_height, height);
    frame.nesting = std::max(frame.nesting, nesting);
    if (frame.node.kind == Kind::list) {
        frame.node.items.push_back(std::move(node));
        return std::nullopt;
    }
    frame.has_key = false;
    // The source goes to the merges and the `<<` key is dropped, so it never becomes an entry.
    if (frame.key_is_merge) return merge_into(frame, node, mark);
    frame.node.entries.push_back(Entry{std::move(frame.key), std::move(node)});
    return std::nullopt;
}

}  // namespace

std::string Error::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {}, column {}", message, line, column);
}

std::expected<Node, Error> parse(std::string_view text, const Limits& limits) {
    return Builder(text::skip_utf8_bom(text), limits).run();
}

}  // namespace yaml
