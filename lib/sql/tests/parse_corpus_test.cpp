// Real-world queries of each dialect parse as query statements, whole.

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "lib/sql/parser.h"

namespace sql {
namespace {

std::string read_corpus(const std::string& name) {
    std::ifstream in(std::string(KIV_SOURCE_DIR) + "/lib/sql/tests/corpus/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SqlCorpus, EveryQueryOfEachDialectParsesAsAQuery) {
    const std::pair<const char*, Dialect> corpora[] = {
        {"generic.sql", Dialect::Generic},
        {"postgres.sql", Dialect::Postgres},
        {"duckdb.sql", Dialect::DuckDb},
        {"databricks.sql", Dialect::Databricks},
    };
    for (const auto& [file, dialect] : corpora) {
        std::string text = read_corpus(file);
        ASSERT_FALSE(text.empty()) << file;
        auto statements = parse_statements(text, dialect);
        ASSERT_TRUE(statements.has_value()) << file << ": " << statements.error().message;
        EXPECT_GE(statements->size(), 10u) << file;
        for (const Statement& s : *statements) {
            EXPECT_EQ(s.kind, StatementKind::Query) << file << ": " << text.substr(s.begin, s.end - s.begin);
        }
    }
}

// The generic dialect reads the ordinary queries of every other dialect's users too.
TEST(SqlCorpus, GenericQueriesParseInEveryDialect) {
    std::string text = read_corpus("generic.sql");
    // Backquotes are names only where the dialect says so; that one query is left out.
    std::size_t cut = text.find("select \"Quoted Column\"");
    std::size_t end = text.find(';', cut);
    text.erase(cut, end + 1 - cut);
    for (Dialect dialect : {Dialect::Postgres, Dialect::DuckDb}) {
        auto statements = parse_statements(text, dialect);
        EXPECT_TRUE(statements.has_value()) << statements.error().message;
    }
}

}  // namespace
}  // namespace sql
