-- Rows written before the valores_validos triggers may still hold NaN or an infinity, and the functions read
-- stored amounts with guards such as "valor_final > 0", which NaN passes. Every such value in a numeric or
-- floating column of the public schema becomes 0: the amount is unknown, and 0 is what the screens already show
-- for an amount nobody gave. Nothing else in the row is derived anew (a total from its lines, a balance from its
-- movements): what was stored next to the bad value stays as it was.
-- Where a check of the table refuses 0 (a line's quantity, a payment's or commission's amount) no number is
-- invented: those rows are left as they are and named in a warning, for a person to decide.
-- The tables' own triggers are off for the repair (it is no business edit: no document is re-dated, no entry
-- regenerated), inside this transaction only. Runs again harmlessly; an empty database has nothing to repair.
create or replace function public.limpar_valores_invalidos()
returns table (tabela text, coluna text, linhas bigint, corrigida boolean)
language plpgsql security definer set search_path = '' as $$
declare
  v_tabela record;
  v_coluna text;
  v_ruim text;
  v_linhas bigint;
  v_gatilhos record;
begin
  for v_tabela in
    select c.oid, c.relname::text as nome,
           array_agg(a.attname::text order by a.attnum) as colunas
    from pg_class c
    join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped and a.attgenerated = ''
    join pg_type t on t.oid = a.atttypid
    where c.relnamespace = 'public'::regnamespace and c.relkind = 'r'
      and coalesce(nullif(t.typbasetype, 0), t.oid) in ('numeric'::regtype, 'float4'::regtype, 'float8'::regtype)
    group by c.oid, c.relname
    order by c.relname
  loop
    -- One text test fits numeric, real and double precision alike.
    select string_agg(format('%I::text in (''NaN'', ''Infinity'', ''-Infinity'')', x), ' or ')
      into v_ruim from unnest(v_tabela.colunas) x;
    execute format('select count(*) from public.%I where %s', v_tabela.nome, v_ruim) into v_linhas;
    continue when v_linhas = 0;
    raise notice 'limpar_valores_invalidos: % linha(s) com valor invalido em %', v_linhas, v_tabela.nome;
    -- Only the triggers now on, each put back as it was.
    select array_agg(g.tgname::text) as nomes, array_agg(g.tgenabled::text) as estados into v_gatilhos
    from pg_trigger g where g.tgrelid = v_tabela.oid and not g.tgisinternal and g.tgenabled <> 'D';
    for i in 1 .. coalesce(cardinality(v_gatilhos.nomes), 0) loop
      execute format('alter table public.%I disable trigger %I', v_tabela.nome, v_gatilhos.nomes[i]);
    end loop;
    foreach v_coluna in array v_tabela.colunas loop
      begin
        execute format('update public.%1$I set %2$I = 0 where %2$I::text in (''NaN'', ''Infinity'', ''-Infinity'')',
                       v_tabela.nome, v_coluna);
        get diagnostics v_linhas = row_count;
        corrigida := true;
      exception when check_violation then
        execute format('select count(*) from public.%1$I where %2$I::text in (''NaN'', ''Infinity'', ''-Infinity'')',
                       v_tabela.nome, v_coluna) into v_linhas;
        raise warning 'limpar_valores_invalidos: %.% recusa 0; % linha(s) ficam para revisao',
          v_tabela.nome, v_coluna, v_linhas;
        corrigida := false;
      end;
      continue when v_linhas = 0;
      tabela := v_tabela.nome;
      coluna := v_coluna;
      linhas := v_linhas;
      return next;
    end loop;
    for i in 1 .. coalesce(cardinality(v_gatilhos.nomes), 0) loop
      execute format('alter table public.%I enable %s trigger %I', v_tabela.nome,
                     case v_gatilhos.estados[i] when 'A' then 'always' when 'R' then 'replica' else '' end,
                     v_gatilhos.nomes[i]);
    end loop;
  end loop;
end
$$;

revoke all on function public.limpar_valores_invalidos() from public, anon, authenticated, service_role;

select * from public.limpar_valores_invalidos();
