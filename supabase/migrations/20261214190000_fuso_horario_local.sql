-- Business dates ("today", due and overdue dates, periods) follow the company's clock, never the session's:
-- the database runs in UTC, and between 21:00 and midnight in Brasília a UTC current_date is already
-- tomorrow. The zone is a setting (app.fuso_horario, e.g. alter database ... set app.fuso_horario = '...').
create or replace function public.fuso_horario_local()
returns text
language sql
stable
set search_path = pg_catalog
as $$
    select coalesce(nullif(current_setting('app.fuso_horario', true), ''), 'America/Sao_Paulo')
$$;

create or replace function public.hoje_local()
returns date
language sql
stable
set search_path = pg_catalog, public
as $$
    select (now() at time zone public.fuso_horario_local())::date
$$;

revoke all on function public.fuso_horario_local() from public;
revoke all on function public.hoje_local() from public;
grant execute on function public.fuso_horario_local() to authenticated, service_role;
grant execute on function public.hoje_local() to authenticated, service_role;
