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

-- Short queries of the kind written at a prompt.
select * from main.default.t where `date` >= '2024-01-01';
select get_json_object(j, '$.a'), from_json(j, 'a INT'), j:a::int from t;
select date_format(ts, 'yyyy-MM'), date_trunc('MONTH', ts) from t;
select * from t where x in (select y from u);
select array_contains(tags, 'x'), size(tags), element_at(m, 'k') from t;
select collect_list(x), collect_set(y), percentile_approx(z, 0.5) from t;
select posexplode(arr) from t;
select * from t tablesample (100 rows);
select struct(a, b).a from t;
select x from t where ds = '${ds}';
select current_timestamp(), current_date(), now();
select * from json.`/path/file.json`;
select a, sum(b) from t group by a with rollup;
select timestampadd(HOUR, 1, ts), timestampdiff(DAY, a, b) from t;
select try_cast(x as int), x::string from t;
select * from t version as of 12;
select * from identifier('main.t');
select * from range(10);
select nvl(a, b), ifnull(a, b), decode(unhex('616263'), 'UTF-8') from t;
select lower(table_name)=lower(decode(unhex('61'), 'UTF-8')) from system.information_schema.columns;
select x, count(*) over (partition by y) from t qualify count(*) over (partition by y) > 1;
select * from t pivot (sum(v) for k in ('a', 'b'));
select interval 1 day + interval 2 hours;
select * from t where x rlike '^[0-9]+$';
select * except (a, b) from t;
select 1 as `weird name`, "string" as s;
select * from t1 join t2 on t1.a = t2.a and t1.b <=> t2.b;
select from_unixtime(ts / 1000), to_timestamp(s, 'yyyy-MM-dd HH:mm:ss') from t;
select explode(map('a', 1));
