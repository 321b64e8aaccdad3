-- Daily active users from parquet exports.
select date_trunc('day', ts) as day, count(distinct user_id) as dau
from events
where ts >= current_date - interval 30 days
group by all
order by all;

from orders;

from orders select customer_id, sum(amount) as total where status = 'paid' group by customer_id;

select * exclude (password, ssn) from users;

select * replace (round(amount, 2) as amount) from payments;

select columns('revenue_.*') from kpis;

select [1, 2, 3] as xs, {'name': 'Ann', 'age': 3} as person, xs[1], xs[2:3], 'abc'[1:2], person.name
from (select 1);

select list_transform([1, 2, 3], x -> x * 2), list_filter(l, x -> x > 0), l.list_sum() from t;

select * from trades t asof join quotes q on t.ticker = q.ticker and t.ts >= q.ts;

select * from a positional join b;

select *, row_number() over (partition by g order by v desc) as rn from t qualify rn = 1;

select * from read_parquet_safe_wrapper('x') using sample 10%;

select 7 // 2, 2 ** 3, 2 ^ 3, x::integer[], struct_pack(a := 1, b := 2), $name, ?
from range(10) t(x);

select * from t1 semi join t2 using (id);

select * from tbl pivot (sum(amount) for month in ('jan' as j, 'feb')) as p;

select a, b, from t;

with x as materialized (select 1 as a) select * from x union by name select 2 as a;

select "Weird ""Name""", sum(v) filter (where v > 0) from "my schema"."tbl" group by 1;

select {'a': 1} is null, x is not distinct from y, date '2024-01-01', timestamp '2024-01-01 10:00';

-- Short queries of the kind written at a prompt.
select * from read_csv_auto('f.csv');
select * from 'data/*.parquet';
select list(x order by y) from t;
select struct_extract(s, 'a'), s.a, s['a'] from t;
select x::varchar[] from t;
select * from t using sample 10 percent (bernoulli);
select * from t using sample reservoir(50 rows) repeatable (100);
select unnest([1, 2, 3]);
select histogram(x) from t;
select * from duckdb_tables() union all select * from duckdb_views();
select 1 as x qualify x = 1;
select strftime(ts, '%Y') from t;
select epoch_ms(1000), make_date(2024, 1, 1);
select list_reduce([1,2,3], (x, y) -> x + y);
select * exclude a from t;
select * from generate_series(1, 10) t(i);
from t where x > 1;
with t as (select 1) from t select *;
select columns(c -> c like 'a%') from t;
select if(x > 1, 'a', 'b') from t;
select a from t order by all desc;
select * from t1 anti join t2 on t1.id = t2.id;
select x from t limit 10 offset 2;
select * from range(0, 10, 2);
select date_diff('day', a, b), age(a) from t;
select * from t where x similar to 'a.*';
select getvariable('x');
select $$ text $$;
