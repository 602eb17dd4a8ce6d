-- The company's zone is read in every row of the ledger and the indicators. With its own search_path the
-- function could not be inlined and ran once per row (about half of a company's ledger computation); with the
-- one call it makes named in full, it needs none. It runs with the caller's rights, as before.
create or replace function public.fuso_horario_local()
returns text
language sql
stable
as $$
    select coalesce(nullif(pg_catalog.current_setting('app.fuso_horario', true), ''), 'America/Sao_Paulo')
$$;
