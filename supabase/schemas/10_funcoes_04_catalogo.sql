-- Funcoes de catalogo. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.produtos_codigo_interno() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
begin
  if new.codigo_interno is null or btrim(new.codigo_interno) = '' then
    perform pg_advisory_xact_lock(hashtextextended('produtos_codigo_interno:' || new.empresa_id::text, 0));
    select (coalesce(max(p.codigo_interno::numeric), 0) + 1)::text into new.codigo_interno
    from public.produtos p
    where p.empresa_id = new.empresa_id and p.codigo_interno ~ '^[0-9]{1,18}$';
  end if;
  return new;
end
$_$;
