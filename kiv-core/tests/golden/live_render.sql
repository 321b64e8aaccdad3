{%- set sales = source('shop', 'sales') -%}
-- reads {{ sales }}
{% for row in run_query("select region, sum(amount) as total from " ~ sales ~ " group by region order by region") -%}
-- {{ row.region }}: {{ row.total }}
{% endfor -%}
-- columns: {% for c in columns(sales) %}{{ c.name }} {{ c.type }}{% if not loop.last %}, {% endif %}{% endfor %}
-- countries loaded: {{ run_query("select count(*) as n from " ~ ref('countries'))[0].n }}
select s.region, c.name, s.amount
from {{ sales }} s
join {{ ref('countries') }} c on c.code = s.region
