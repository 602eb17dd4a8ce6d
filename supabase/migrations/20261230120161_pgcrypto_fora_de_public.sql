-- pgcrypto's functions sat in public, where the REST API offers every function to every caller (crypt with a
-- high gen_salt cost is minutes of CPU per call): they go to the extensions schema, as on a hosted project.
create schema if not exists extensions;
do $$
begin
  if exists (select 1 from pg_catalog.pg_extension e join pg_catalog.pg_namespace n on n.oid = e.extnamespace
             where e.extname = 'pgcrypto' and n.nspname <> 'extensions') then
    alter extension pgcrypto set schema extensions;
  end if;
end
$$;
