{#- Every registered name: used where the environment has it, named where it refuses. -#}
list: {% set l = list([1]) %}{% do l.append(2) %}{{ l }}
dict: {% set d = dict(a=1) %}{% do d.update({'b': 2}) %}{{ d }}
var: {{ var('region') }} {{ var('limit') + 1 }} {{ var('missing', 'fallback') }}
env_var: {{ env_var('KIV_GOLDEN_HOME') }} {{ env_var('KIV_GOLDEN_UNSET', 'default') }}
raise_error: {{ raise_error is defined }}
period: {{ period('mtd') }} {{ period('last_month').first_day }}
date: {{ date(2024, 2, 29) }} {{ date('2024-01-31') }}
datetime: {{ datetime('2024-03-15T10:30:00Z') }}
as_date: {{ '2024-03-01'|as_date }}
as_datetime: {{ '2024-03-01T08:00:00Z'|as_datetime }}
date_range: {{ date_range('2024-03-01', '2024-03-03') }} {{ date_range('2024-03-01', '2024-03-03').days }}
month_of: {{ month_of(2024, 2) }}
quarter_of: {{ quarter_of(2024, 1) }}
year_of: {{ year_of(2023) }}
week_of: {{ week_of(2024, 1) }}
number: {{ 1234567.891|number(2) }}
percent: {{ 0.256|percent(1) }}
currency: {{ 1234.5|currency('EUR') }}
compact: {{ 1234567|compact }}
signed: {{ 12|signed }}
target: {{ target }} {{ target.name }}
run: {{ run.report }} {{ run.set }} {{ run.date }} {{ run.timezone }} {{ run.date_format('%d.%m.%Y') }}
{%- if limited %}
connection destination profile dispatch: {{ [connection, destination, profile, dispatch]|length }}
{%- else %}
connection: {{ connection }} {{ connection.type }} {{ connection.port }}
destination: {{ destination }} {{ destination.path_prefix }}
profile: {{ profile('warehouse').host }}
dispatch: {{ dispatch('greet')('x') }} {{ shout('y') }} {{ pkg.twice('z') }}
{%- endif %}
source lookup run_query columns ref: {{ [source, lookup, run_query, columns, ref]|length }}
