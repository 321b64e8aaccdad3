#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/sqlsplit/statements.h"

namespace kiv {
namespace {

TEST(SqlClassify, SortsStatementsByTheirFirstWords) {
    const std::vector<std::pair<std::string, StatementKind>> cases = {
        {"((select 1))", StatementKind::Query},
        {"WITH x AS (select 1) select * from x", StatementKind::Query},
        {"Select\n1", StatementKind::Query},
        {"-- c\n/* d */ select 1", StatementKind::Query},
        {"( ( select 1", StatementKind::Query},
        {"select(1)", StatementKind::Query},
        {"SELECT(a)+1 from t", StatementKind::Query},
        {"with(x) as (select 1) select 2", StatementKind::Query},
        {"\xC2\xA0select\xE2\x80\x83"
         "1",
         StatementKind::Query},
        {"Create Or Replace Temporary View v as select 1", StatementKind::CreateTemp},
        {"create temp table t (x int)", StatementKind::CreateTemp},
        {"create temporary\ntable t", StatementKind::CreateTemp},
        {"create or replace temp view v", StatementKind::CreateTemp},
        {"create temp ((table t", StatementKind::CreateTemp},
        {"create table t", StatementKind::Other},
        {"create or replace table t", StatementKind::Other},
        {"create temp", StatementKind::Other},
        {"create or temp table t", StatementKind::Other},
        {"create temporary tables t", StatementKind::Other},
        {"SELECT*FROM t", StatementKind::Other},
        {"selected", StatementKind::Other},
        {"selected(1)", StatementKind::Other},
        {"create temp table(x int)", StatementKind::CreateTemp},
        {"select) x", StatementKind::Other},
        {"insert into t values (1)", StatementKind::Other},
        {"explain select 1", StatementKind::Other},
        {"", StatementKind::Other},
        {"(((", StatementKind::Other},
        {"-- only a comment", StatementKind::Other},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(classify_statement(text), kind) << text;
    }
}

}  // namespace
}  // namespace kiv
