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
