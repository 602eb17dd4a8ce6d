-- Funcoes de documentos. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.assinatura_chave_pasta(p_pasta text) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select case p_pasta when 'ordem_servico' then 'ordens_servico' when 'orcamento' then 'orcamentos'
                      when 'contrato' then 'contratos' end
$$;

CREATE FUNCTION public.assinatura_documento_da_empresa(p_tipo text, p_documento_id uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_tabela text := case p_tipo when 'ORDEM_SERVICO' then 'ordens_servico' when 'ORCAMENTO' then 'orcamentos'
                               when 'CONTRATO' then 'contratos' end;
  v_existe boolean;
begin
  if v_tabela is null or p_documento_id is null or to_regclass('public.' || v_tabela) is null then
    return false;
  end if;
  execute format('select exists (select 1 from public.%I d where d.id = $1 and d.empresa_id = $2)', v_tabela)
    into v_existe using p_documento_id, public.current_empresa_id();
  return coalesce(v_existe, false);
end
$_$;

CREATE FUNCTION public.assinatura_documento_legivel(p_tipo text, p_documento_id text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO ''
    AS $_$
  select case when p_documento_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              when upper(p_tipo) = 'ORDEM_SERVICO'
              then exists (select 1 from public.ordens_servico d where d.id = p_documento_id::uuid)
              when upper(p_tipo) = 'ORCAMENTO'
              then exists (select 1 from public.orcamentos d where d.id = p_documento_id::uuid)
              when upper(p_tipo) = 'CONTRATO'
              then exists (select 1 from public.contratos d where d.id = p_documento_id::uuid)
              else false end
$_$;

CREATE FUNCTION public.assinatura_pode_coletar(p_tipo text, p_documento_id text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO ''
    AS $_$
  select public.has_permissao(public.assinatura_chave_pasta(lower(p_tipo)))
      or case when upper(p_tipo) <> 'ORDEM_SERVICO'
                   or p_documento_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              else exists (
                select 1 from public.ordens_servico o
                where o.id = p_documento_id::uuid
                  and ((o.agendamento_id is not null and public.has_permissao('agenda'))
                       or (public.has_permissao('orcamentos')
                           and exists (select 1 from public.orcamentos q
                                       where q.ordem_servico_id = o.id and q.empresa_id = o.empresa_id)))) end
$_$;

CREATE FUNCTION public.assinatura_sem_registro(p_caminho text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  if v_empresa is null or split_part(p_caminho, '/', 1) <> v_empresa::text then
    return true;
  end if;
  return not exists (select 1 from public.documento_assinaturas a where a.assinatura_path = p_caminho);
end
$$;

CREATE FUNCTION public.documento_assinaturas_antes_atualizar() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if not old.valida or new.valida
     or (to_jsonb(new) - array['valida', 'invalidada_em', 'motivo_invalidacao'])
        <> (to_jsonb(old) - array['valida', 'invalidada_em', 'motivo_invalidacao']) then
    raise exception 'Uma assinatura so pode ser invalidada uma vez.' using errcode = '42501';
  end if;
  if new.invalidada_em is null then
    new.invalidada_em := (now() at time zone public.fuso_horario_local())::timestamp(3);
  end if;
  return new;
end
$$;

CREATE FUNCTION public.documento_assinaturas_antes_inserir() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $_$
begin
  -- Another company's row is the policy's to refuse, before its shape is looked at.
  if current_user in ('anon', 'authenticated') and new.empresa_id is distinct from public.current_empresa_id() then
    raise exception 'new row violates row-level security policy for table "documento_assinaturas"'
      using errcode = '42501';
  end if;
  if new.documento_hash !~ '^[0-9a-f]{64}$' or new.arquivo_hash !~ '^[0-9a-f]{64}$'
     or new.operacao_id !~ '^[0-9a-f]{64}$'
     or new.assinatura_path <> new.empresa_id::text || '/' || lower(new.tipo_documento) || '/'
                               || new.documento_id::text || '/' || new.operacao_id || '.png' then
    raise exception 'Dados da assinatura invalidos.' using errcode = '22023';
  end if;
  perform pg_advisory_xact_lock(
    hashtextextended('documento_assinaturas:' || new.tipo_documento || ':' || new.documento_id::text, 0));
  new.assinado_em := clock_timestamp();
  return new;
end
$_$;

CREATE FUNCTION public.documento_assinaturas_substituir() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  update public.documento_assinaturas a
     set valida = false,
         invalidada_em = (now() at time zone public.fuso_horario_local())::timestamp(3),
         motivo_invalidacao = 'Substituida por nova assinatura'
   where a.empresa_id = new.empresa_id and a.tipo_documento = new.tipo_documento
     and a.documento_id = new.documento_id and a.valida and a.id <> new.id;
  return null;
end
$$;

CREATE FUNCTION public.fotos_operacao_legivel(p_tipo text, p_registro_id text) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path TO ''
    AS $_$
  select case when upper(p_tipo) = 'PRODUTO' then true
              when upper(p_tipo) <> 'ORDEM_SERVICO' then false
              when public.has_permissao('ordens_servico') then true
              when p_registro_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              else exists (select 1 from public.ordens_servico o where o.id = p_registro_id::uuid) end
$_$;

CREATE FUNCTION public.pode_editar_fotos_operacao(p_tipo text, p_registro_id text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $_$
  select case when upper(p_tipo) = 'PRODUTO' then public.has_permissao('produtos')
              when upper(p_tipo) <> 'ORDEM_SERVICO' then false
              when public.has_permissao('ordens_servico') then true
              when p_registro_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              else public.os_pode_salvar_ordem(p_registro_id::uuid) end
$_$;
