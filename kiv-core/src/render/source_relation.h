#pragma once
// A declared source table as `source()` writes it into SQL, and the quoting of its name parts.

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct Quoting {
    bool database = false;
    bool schema = false;
    bool identifier = false;

    bool operator==(const Quoting&) const = default;
};

struct SourceRelation {
    std::string source;
    std::string table;
    std::string schema;
    std::string identifier;
    std::optional<std::string> profile;  // the connection the source lives on
    std::optional<std::string> database;
    Quoting quoting;

    bool operator==(const SourceRelation&) const = default;
};

// One successful `source()` call: the text it returned and the table it named.
struct RenderedSource {
    std::string relation;
    SourceRelation source;
};

// `[database.]schema.identifier`, each flagged part quoted when a quote text is given.
std::string quote_relation(const SourceRelation& relation, const std::optional<std::string>& quote);
// The part between two quote texts, each quote text inside it doubled; unchanged unless `flag`
// is set and a quote text is given.
std::string quote_part(std::string_view part, const std::optional<std::string>& quote, bool flag);

}  // namespace kiv
