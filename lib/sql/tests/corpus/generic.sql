-- Top customers by lifetime value.
select c.customer_id, c.name, sum(o.total) as ltv, rank() over (order by sum(o.total) desc) as rnk
from customers c
inner join orders o on o.customer_id = c.customer_id
left outer join refunds r on r.order_id = o.order_id
where o.status in ('paid', 'shipped') and o.created_at between '2024-01-01' and '2024-12-31'
group by c.customer_id, c.name
having sum(o.total) > 1000
order by ltv desc
limit 100;

select "Quoted Column", `back quoted` from "Schema"."Table" t;

select a.x, (select max(b.y) from b where b.a_id = a.id) as max_y, exists (select 1 from c) as has_c
from a where a.id not in (select id from d) and a.name like 'A%' and a.v is not null;

select cast(amount as decimal(12, 2)) as amount, cast(created_at as date), current_timestamp
from payments
union
select amount, created_at, current_timestamp from archive.payments;

select count(*), avg(price), min(price), max(price), count(distinct category) from products;

select * from 'data/export.csv';

select case status when 'a' then 1 when 'b' then 2 else 0 end, -x + 2 * (y - 3) / 4 % 5, 'a' || 'b'
from t where not (a = 1 or b <> 2) and c >= 3 and d <= 4 and e != 5;

values (1, 'one'), (2, 'two');

(select 1) union all (select 2) order by 1;

with a as (select 1 as x), b as (select x + 1 as y from a) select * from a cross join b;

-- Short queries of the kind written at a prompt.
select a as "x", b "y", c z from t;
select count(*) as n from t where x is true and y is not false;
select x from t where d >= current_date - 7;
select * from t order by 1 desc, 2 asc nulls first limit 10 offset 5;
select cast(null as int), coalesce(sum(x), 0) from t;
select * from t where (a, b) in ((1, 2), (3, 4));
select * from t where a in (1);
select sum(case when x then 1 else 0 end) / count(*)::float from t;
select t.* from t;
select distinct a, b from t;
select a from t group by a having count(*) > 1 order by count(*) desc;
select row_number() over () from t;
select avg(x) over (partition by a) as m from t;
select first_value(x) over (order by y rows between 3 preceding and 3 following) from t;
select * from a left join b on a.id = b.id and b.x > 0 where b.id is null;
select * from (select * from (select 1 as x) a) b;
select 1 where 1 = 1;
select -1, +2, not true;
select lower(name), upper(name), length(name), replace(name, 'a', 'b') from t;
select left(name, 3), right(name, 2) from t;
select * from t1 cross join t2;
select * from t1 full join t2 using (id);
select a, b, c from t where a between 1 and 10 and b not between 2 and 3;
select max(date) as date, min(time) time, count(user) from t;
select year, month, day from t;
select * from t where name not like 'x%' and name not ilike 'y%';
select 1 as a union select 2 order by a;
select * from t limit 5;
select a.b.c from a;
