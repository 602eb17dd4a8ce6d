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
