-- Funnel by day from the bronze table.
select to_date(event_ts) as day,
       count_if(event = 'view') as views,
       count_if(event = 'purchase') as purchases,
       try_divide(count_if(event = 'purchase'), count_if(event = 'view')) as conversion
from main.bronze.`web-events`
where event_ts >= current_date() - interval 7 days
group by all;

select raw:store.bicycle.price::double, raw:owner, raw:items[0].sku
from main.raw.payloads;

select id, tag from posts lateral view outer explode(tags) t as tag;

select * except (secret) from users qualify row_number() over (partition by email order by updated_at desc) = 1;

select transform(xs, x -> x + 1), filter(xs, x -> x > 0), aggregate(xs, 0, (acc, x) -> acc + x),
       named_struct('a', 1, 'b', "two"), map('k', 1), array(1, 2, 3), struct(a, b), if(a > 1, 'y', 'n')
from t;

select * from delta_history_of.tbl version as of 3;

select * from events timestamp as of '2024-01-01';

select `Customer ID`, `order`.`total` from `cat`.`sch`.`order` where name rlike '^a' and x <=> y;

select cast(x as decimal(10, 2)), cast(y as array<struct<a: int, b: string>>), cast(z as map<string, array<int>>)
from t tablesample (10 percent);

select a, b from t1 left semi join t2 on t1.id = t2.id left anti join t3 on t1.id = t3.id;

select 10L, 1.5D, 2BD, r'raw\string', 'it\'s', "double quoted string", :param, ?
from t cluster by a;

select sum(x) over (order by ts range between interval 1 day preceding and current row) from t distribute by a sort by b;

select * from (select year, quarter, revenue from sales) pivot (sum(revenue) as total for quarter in (1 as q1, 2 as q2, 3, 4));

select explode(sequence(1, 10)) as n, date_add(d, 1), datediff(a, b), a div b from t limit 10;
