-- Monthly revenue by region with a running total.
with monthly as (
    select date_trunc('month', o.ordered_at)::date as month,
           r.name as region,
           sum(o.amount) filter (where o.status <> 'cancelled') as revenue,
           count(distinct o.customer_id) as customers
    from sales.orders o
    join sales.regions r on r.id = o.region_id
    where o.ordered_at >= now() - interval '13 months'
    group by 1, 2
)
select month, region, revenue,
       sum(revenue) over (partition by region order by month rows between unbounded preceding and current row) as running,
       round(100.0 * revenue / nullif(lag(revenue) over w, 0) - 100, 1) as growth_pct
from monthly
window w as (partition by region order by month)
order by region, month desc nulls last;

select distinct on (c.id) c.id, c.email, o.ordered_at
from public.customers c
left join lateral (select * from orders o2 where o2.customer_id = c.id order by o2.ordered_at desc limit 3) o on true
order by c.id, o.ordered_at desc;

select percentile_cont(0.5) within group (order by amount) as median,
       string_agg(distinct name, ', ' order by name) as names,
       array_agg(x order by y) filter (where y is not null)
from t
fetch first 10 rows only;

select extract(epoch from (finished_at - started_at)) as seconds,
       substring(code from 2 for 3), position('x' in code), trim(both ' ' from name),
       overlay(name placing 'xx' from 2 for 1), coalesce(a, b, 'none'),
       case when a > 1 then 'big' when a = 1 then 'one' else 'small' end
from jobs where started_at at time zone 'UTC' > date '2024-01-01';

select g.i, t.* from generate_series(1, 10) with ordinality as g(i, n)
cross join rows from (unnest(array[1,2,3]), generate_series(1, 3)) as t(a, b);

select * from (values (1, 'a'), (2, 'b')) as v(id, label) where id = any(array[1, 2]);

select "Order ID", "customer"."Name" from "Sales"."Orders" as "o" join customer using (customer_id);

select payload->>'name' as name, payload #>> '{a,b}', payload @> '{"x": 1}'::jsonb, tags && array['a']
from events where kind ~* '^click' and id not in (select id from banned) and not exists (select 1 from x where x.id = events.id);

table public.customers;

select a from t1 union all select a from t2 except select a from t3 intersect select a from t4 order by 1 limit 5 offset 10;

with recursive tree(id, parent, depth) as (
  select id, parent_id, 0 from nodes where parent_id is null
  union all
  select n.id, n.parent_id, tree.depth + 1 from nodes n join tree on n.parent_id = tree.id
) select * from tree;

select e'line\nbreak', u&'\0041', $$dollar 'quoted'$$, $tag$ a $tag$, b'101', x'ff', $1::int, 3 operator(pg_catalog.+) 4, name collate "C"
from t for update skip locked;

select count(*) from orders group by rollup (region, product), grouping sets ((a), (b), ()) having count(*) > 1;

select cast(x as numeric(10, 2)), x::timestamp with time zone, y::varchar(20)[], z::double precision, interval '1' day
from t tablesample bernoulli (10) repeatable (42);

select * from a natural full outer join b right join c on b.id = c.id inner join (d join e on d.x = e.x) on true;

-- Short queries of the kind written at a prompt.
select now()::date - interval '1 day' * 3;
select date_trunc('week', created_at) at time zone 'Europe/Berlin' from t;
select jsonb_array_elements(data->'items')->>'sku' from orders;
select * from t where tags @> array['a']::text[];
select to_char(ts, 'YYYY-MM-DD') from t;
select x from t where name similar to '%(a|b)%';
select generate_series(date '2024-01-01', date '2024-12-01', interval '1 month')::date;
select count(*) filter (where a) * 100.0 / nullif(count(*), 0) from t;
select 'a' || 1::text;
select array_length(arr, 1), arr[1], arr[1:2] from t;
select (x).field from t;
select exists(select 1);
select * from t where x = any('{1,2}'::int[]);
select * from t where x <> all(select y from u);
select greatest(a, b), least(a, b) from t;
select * from unnest(array[1,2]) with ordinality as u(v, i);
select x::numeric(10,2), y::character varying(3), z::timestamp(3) without time zone from t;
select * from t where ts > current_timestamp - '1 hour'::interval;
select a from t order by a using <;
select count(*) over w from t window w as (order by x range between unbounded preceding and current row exclude current row);
select id from t for share;
select interval '2 hours 30 minutes';
select * from pg_catalog.pg_tables where schemaname <> 'pg_catalog';
select c.relname, format_type(a.atttypid, a.atttypmod) from pg_class c join pg_attribute a on a.attrelid = c.oid where c.relkind in ('r','v','m','f','p');
select to_regclass(convert_from(decode('616263', 'hex'), 'UTF8'));
select 1 from t where false;
select b.* from t, lateral (select * from u where u.id = t.id limit 1) b;
select x from t where y is distinct from z;
select xmlagg(x) from t;
select coalesce(a, 'x')::text collate "C" from t;

-- Forms of PostgreSQL's own grammar.
select from orders where customer_id = 42 limit 1;
select j.customer_id, o.amount, c.name from orders o join customers c using (customer_id) as j;
select o.id, c.name, r.name from orders o join customers c join regions r on r.id = c.region_id on c.id = o.customer_id;
select region, product, sum(amount) from sales group by grouping sets ((region), grouping sets ((product), ()));
select region, product, count(*) from sales group by distinct rollup (region, product), cube (region);
select region, count(*) from sales group by all region;
select name from customers where name ~>=~ 'M' and name ~<~ 'N' order by name using ~<~;
select concat_ws(', ', variadic array['a', 'b']), format('%s-%s', variadic array['x', 'y']);
select * from ((select customer_id, sum(amount) as total from orders group by 1) t join customers c on c.id = t.customer_id);
select avg(v) from measurements* where taken_at > now() - interval '1 day';
select sum(amount) over (order by ordered_at rows between greatest(1, 2) preceding and current row) from orders;
with recursive tree(id, parent_id) as (
  select id, parent_id from nodes where parent_id is null
  union all
  select n.id, n.parent_id from nodes n join tree t on n.parent_id = t.id
) search depth first by id set ordercol cycle id set is_cycle to 'Y' default 'N' using path
select * from tree order by ordercol;
select(1);
