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
