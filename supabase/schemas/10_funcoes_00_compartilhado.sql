-- Funcoes de compartilhado. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.hoje_local() RETURNS date
    LANGUAGE sql STABLE
    SET search_path TO 'pg_catalog', 'public'
    AS $$
    select (now() at time zone public.fuso_horario_local())::date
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
