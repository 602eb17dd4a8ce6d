-- A reference that refuses deleting what it names does so at the end of the statement (NO ACTION), never at
-- once (RESTRICT): deleting a whole company removes the supplier and the expense naming it in one statement,
-- which RESTRICT refused halfway. A user deleting a supplier, account or product in use is refused as before.
do $$
declare
  v record;
begin
  for v in
    select c.conrelid::regclass as tabela, c.conname, pg_get_constraintdef(c.oid) as definicao
    from pg_constraint c
    where c.contype = 'f' and c.confdeltype = 'r' and c.connamespace = 'public'::regnamespace
  loop
    execute format('alter table %s drop constraint %I', v.tabela, v.conname);
    execute format('alter table %s add constraint %I %s', v.tabela, v.conname,
                   regexp_replace(v.definicao, '\s+ON DELETE RESTRICT', '', 'i'));
  end loop;
end
$$;

-- Deleting a company: its rows go referencing before referenced, so no reference between two of its tables is
-- checked while the row it names is already gone and the row naming it is not yet (the database's own cascades
-- run table by table in the order the tables were made). Fires before the cascades (triggers run by name).
create function public.empresa_excluir_dependentes() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v record;
begin
  for v in
    with recursive tabelas as (
      select c.oid, c.relname from pg_class c
      join pg_attribute a on a.attrelid = c.oid and a.attname = 'empresa_id' and not a.attisdropped
      where c.relnamespace = 'public'::regnamespace and c.relkind = 'r' and c.relname <> 'empresas'
    ), refs as (
      select f.conrelid as filha, f.confrelid as mae from pg_constraint f
      join tabelas t1 on t1.oid = f.conrelid join tabelas t2 on t2.oid = f.confrelid
      where f.contype = 'f' and f.conrelid <> f.confrelid
      union
      -- A line without a company of its own (a purchase's, a sale's) goes with its parent: what it names
      -- counts as named by the parent.
      select dono.confrelid, outra.confrelid from pg_constraint dono
      join pg_constraint outra on outra.conrelid = dono.conrelid and outra.contype = 'f'
      join tabelas t1 on t1.oid = dono.confrelid join tabelas t2 on t2.oid = outra.confrelid
      where dono.contype = 'f' and dono.confdeltype = 'c' and outra.confrelid <> dono.confrelid
        and dono.conrelid not in (select oid from tabelas)
    ), altura (oid, n) as (
      select t.oid, 0 from tabelas t
      union all
      select r.mae, a.n + 1 from altura a join refs r on r.filha = a.oid where a.n < 40
    )
    select t.relname, max(a.n) as n from altura a join tabelas t on t.oid = a.oid
    group by t.relname order by max(a.n), t.relname
  loop
    execute format('delete from public.%I where empresa_id = $1', v.relname) using old.id;
  end loop;
  return null;
end
$$;
revoke all on function public.empresa_excluir_dependentes() from public, anon, authenticated, service_role;
create trigger "A_empresa_excluir_dependentes" after delete on public.empresas
  for each row execute function public.empresa_excluir_dependentes();
