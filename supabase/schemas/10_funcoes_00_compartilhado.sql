-- Funcoes de compartilhado. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.hoje_local() RETURNS date
    LANGUAGE sql STABLE
    SET search_path TO 'pg_catalog', 'public'
    AS $$
    select (now() at time zone public.fuso_horario_local())::date
$$;

CREATE FUNCTION public.documento_max_linhas() RETURNS integer
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select 300
$$;

CREATE FUNCTION public.documento_verificar_linhas(p_linhas jsonb, p_documento text) RETURNS void
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $$
begin
  if jsonb_typeof(p_linhas) = 'array' and jsonb_array_length(p_linhas) > public.documento_max_linhas() then
    raise exception '% pode ter no máximo % itens.', p_documento, public.documento_max_linhas();
  end if;
end
$$;

CREATE FUNCTION public.exigir_data_valida(p_data date, p_campo text) RETURNS void
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $$
begin
  if p_data is not null and not p_data between date '2000-01-01' and date '2100-12-31' then
    raise exception 'Data invalida em %: %.', p_campo, p_data;
  end if;
end
$$;

CREATE FUNCTION public.exigir_valor_finito(p_valor numeric, p_campo text) RETURNS void
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $$
begin
  if p_valor = 'NaN' or p_valor = 'Infinity' or p_valor = '-Infinity' then
    raise exception 'Valor invalido em %: %.', p_campo, p_valor;
  end if;
end
$$;

CREATE FUNCTION public.fuso_horario_local() RETURNS text
    LANGUAGE sql STABLE
    AS $$
    select coalesce(nullif(pg_catalog.current_setting('app.fuso_horario', true), ''), 'America/Sao_Paulo')
$$;

CREATE FUNCTION public.limpar_valores_invalidos() RETURNS TABLE(tabela text, coluna text, linhas bigint, corrigida boolean)
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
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
$_$;

CREATE FUNCTION public.storage_contar_objetos() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  -- 20 GB and 200,000 objects per company; per user and minute, 500 MB and 120 uploads.
  c_cota_bytes constant bigint := 20::bigint * 1024 * 1024 * 1024;
  c_cota_objetos constant integer := 200000;
  c_minuto_bytes constant bigint := 500::bigint * 1024 * 1024;
  c_minuto_objetos constant integer := 120;
  v_usuario uuid := auth.uid();
  v_novo bigint := 0;
  v_antigo bigint := 0;
  v_empresa_nova uuid;
  v_empresa_antiga uuid;
  v_uso public.storage_uso_empresas;
  v_envio public.storage_envios_usuarios;
begin
  if tg_op <> 'DELETE' then
    v_novo := case when new.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (new.metadata ->> 'size')::bigint else 0 end;
    v_empresa_nova := case when split_part(new.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                           then split_part(new.name, '/', 1)::uuid end;
  end if;
  if tg_op <> 'INSERT' then
    v_antigo := case when old.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (old.metadata ->> 'size')::bigint else 0 end;
    v_empresa_antiga := case when split_part(old.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                             then split_part(old.name, '/', 1)::uuid end;
  end if;
  if v_empresa_antiga is not null then
    update public.storage_uso_empresas set bytes = bytes - v_antigo, objetos = objetos - 1
    where empresa_id = v_empresa_antiga;
  end if;
  if v_empresa_nova is not null then
    insert into public.storage_uso_empresas as u (empresa_id, bytes, objetos) values (v_empresa_nova, v_novo, 1)
    on conflict (empresa_id) do update set bytes = u.bytes + excluded.bytes, objetos = u.objetos + 1
    returning * into v_uso;
    -- Only growth is refused: a company past its quota can still replace with less and remove.
    if v_usuario is not null and (v_uso.bytes > c_cota_bytes or v_uso.objetos > c_cota_objetos)
       and (tg_op = 'INSERT' or v_novo > v_antigo or v_empresa_nova is distinct from v_empresa_antiga) then
      raise exception 'A empresa atingiu o limite de armazenamento.' using errcode = 'PT413';
    end if;
  end if;
  if tg_op <> 'DELETE' and v_usuario is not null then
    delete from public.storage_envios_usuarios where usuario_id = v_usuario and minuto < date_trunc('minute', now());
    insert into public.storage_envios_usuarios as e (usuario_id, minuto, bytes, objetos)
    values (v_usuario, date_trunc('minute', now()), v_novo, 1)
    on conflict (usuario_id, minuto) do update set bytes = e.bytes + excluded.bytes, objetos = e.objetos + 1
    returning * into v_envio;
    if v_envio.bytes > c_minuto_bytes or v_envio.objetos > c_minuto_objetos then
      raise exception 'Muitos envios de arquivos em pouco tempo: aguarde um minuto.' using errcode = 'PT429';
    end if;
  end if;
  return null;
end
$_$;

CREATE FUNCTION public.storage_limitar_envios() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  -- In any 60 seconds: per user 500 MB and 120 uploads, per company 1 GB and 300 uploads.
  c_janela constant interval := interval '60 seconds';
  c_usuario_bytes constant bigint := 500::bigint * 1024 * 1024;
  c_usuario_objetos constant integer := 120;
  c_empresa_bytes constant bigint := 1024::bigint * 1024 * 1024;
  c_empresa_objetos constant integer := 300;
  v_usuario uuid := auth.uid();
  v_agora timestamptz := clock_timestamp();
  v_bytes bigint;
  v_empresa text;
  v_chave text;
  v_janela public.storage_envios_janela;
  v_total bigint;
  v_objetos integer;
begin
  if v_usuario is null then
    return null;
  end if;
  v_bytes := case when new.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (new.metadata ->> 'size')::bigint else 0 end;
  v_empresa := case when split_part(new.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    then split_part(new.name, '/', 1) end;
  -- The user first, then the company: every upload locks in that order.
  foreach v_chave in array array['usuario:' || v_usuario, 'empresa:' || v_empresa] loop
    continue when v_chave is null;
    insert into public.storage_envios_janela as j (chave) values (v_chave)
    on conflict (chave) do update set chave = excluded.chave
    returning * into v_janela;
    select coalesce(array_agg(e.q order by e.q), '{}'), coalesce(array_agg(e.b order by e.q), '{}'),
           coalesce(sum(e.b), 0) + v_bytes, count(*) + 1
      into v_janela.quando, v_janela.bytes, v_total, v_objetos
      from unnest(v_janela.quando, v_janela.bytes) as e(q, b)
     where e.q > v_agora - c_janela;
    update public.storage_envios_janela
       set quando = v_janela.quando || v_agora, bytes = v_janela.bytes || v_bytes
     where chave = v_chave;
    if v_chave like 'usuario:%' and (v_total > c_usuario_bytes or v_objetos > c_usuario_objetos) then
      raise exception 'Muitos envios de arquivos em pouco tempo: aguarde um minuto.' using errcode = 'PT429';
    end if;
    if v_chave like 'empresa:%' and (v_total > c_empresa_bytes or v_objetos > c_empresa_objetos) then
      raise exception 'Muitos envios de arquivos da empresa em pouco tempo: aguarde um minuto.' using errcode = 'PT429';
    end if;
  end loop;
  return null;
end
$_$;

CREATE FUNCTION public.texto_cita(p_texto text, p_termos text[]) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select coalesce(bool_or(strpos(lower(p_texto), t) > 0), false) from unnest(p_termos) t
$$;

CREATE FUNCTION public.tocar_updated_at() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  new.updated_at := now();
  return new;
end
$$;

CREATE FUNCTION public.valores_validos() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
  v_coluna text;
  v_texto text;
begin
  foreach v_coluna in array tg_argv loop
    v_texto := v_novo ->> v_coluna;
    continue when v_texto is null or v_texto is not distinct from v_antigo ->> v_coluna;
    -- to_jsonb writes finite numbers as JSON numbers and only these three as text.
    if v_texto in ('NaN', 'Infinity', '-Infinity') then
      raise exception 'Valor invalido em %: %.', v_coluna, v_texto;
    end if;
    if v_texto in ('infinity', '-infinity') or v_texto ~ '^[0-9]{4,}-[0-9]{2}-[0-9]{2}'
       and not v_texto::date between date '2000-01-01' and date '2100-12-31' then
      raise exception 'Data invalida em %: %.', v_coluna, left(v_texto, 40);
    end if;
  end loop;
  return new;
end
$$;
