-- Customers' signatures on service orders, quotes and contracts: one row per collected signature, the image in
-- the private bucket "assinaturas-documentos" at <empresa_id>/<pasta>/<documento_id>/<operacao_id>.png.
-- A row is born valid and is invalidated once; rows are never deleted.

-- The module key that lets a user sign or check the documents of a bucket folder (the type in lower case).
create function public.assinatura_chave_pasta(p_pasta text) returns text
language sql immutable set search_path = '' as $$
  select case p_pasta when 'ordem_servico' then 'ordens_servico' when 'orcamento' then 'orcamentos'
                      when 'contrato' then 'contratos' end
$$;

create table public.documento_assinaturas (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  tipo_documento text not null check (tipo_documento in ('ORDEM_SERVICO', 'ORCAMENTO', 'CONTRATO')),
  documento_id uuid not null,
  nome_assinante text not null check (btrim(nome_assinante) <> '' and char_length(nome_assinante) <= 300),
  cpf_assinante text check (char_length(cpf_assinante) <= 60),
  texto_aceite text not null check (char_length(texto_aceite) <= 20000),
  assinatura_path text not null unique,
  documento_hash text not null,
  arquivo_hash text not null,
  operacao_id text not null,
  coletado_por uuid not null references public.empresa_usuarios(id),
  valida boolean not null default true,
  invalidada_em timestamp,
  motivo_invalidacao text
    check (motivo_invalidacao in ('Substituida por nova assinatura', 'Documento alterado apos a assinatura')),
  assinado_em timestamptz not null default now(),
  -- The image lies under the row's own company, type folder and document (the name is checked on insert).
  constraint documento_assinaturas_caminho check (
    split_part(assinatura_path, '/', 1) = empresa_id::text
    and split_part(assinatura_path, '/', 2) = lower(tipo_documento)
    and split_part(assinatura_path, '/', 3) = documento_id::text
    and split_part(assinatura_path, '/', 4) <> ''
    and split_part(assinatura_path, '/', 5) = ''),
  constraint documento_assinaturas_invalidacao check (valida = (motivo_invalidacao is null))
);
create index documento_assinaturas_documento_idx
  on public.documento_assinaturas (empresa_id, tipo_documento, documento_id, assinado_em desc)
  where valida;

-- Whether a document of the type exists in the caller's company. Quotes and contracts arrive with their own
-- migrations; until then their table is missing and nothing of theirs can be signed.
create function public.assinatura_documento_da_empresa(p_tipo text, p_documento_id uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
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
$$;

-- The row's hashes and image name are well formed; the signing time is the server's, whatever was sent;
-- inserts of one document queue behind each other, so the newest by assinado_em is the one that stays valid.
create function public.documento_assinaturas_antes_inserir() returns trigger
language plpgsql set search_path = '' as $$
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
$$;
create trigger documento_assinaturas_antes_inserir before insert on public.documento_assinaturas
  for each row execute function public.documento_assinaturas_antes_inserir();

-- One valid signature per document: a new one voids the earlier valid ones in the same transaction.
create function public.documento_assinaturas_substituir() returns trigger
language plpgsql security definer set search_path = '' as $$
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
create trigger documento_assinaturas_substituir after insert on public.documento_assinaturas
  for each row execute function public.documento_assinaturas_substituir();

-- An invalidation only flips valida off, once, with its time and reason.
create function public.documento_assinaturas_antes_atualizar() returns trigger
language plpgsql set search_path = '' as $$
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
create trigger documento_assinaturas_antes_atualizar before update on public.documento_assinaturas
  for each row execute function public.documento_assinaturas_antes_atualizar();

alter table public.documento_assinaturas enable row level security;

create policy documento_assinaturas_select on public.documento_assinaturas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy documento_assinaturas_insert on public.documento_assinaturas for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and coletado_por = (select public.current_empresa_usuario_id())
              and valida and invalidada_em is null and motivo_invalidacao is null
              and public.has_permissao(public.assinatura_chave_pasta(lower(tipo_documento)))
              and public.assinatura_documento_da_empresa(tipo_documento, documento_id));
create policy documento_assinaturas_update on public.documento_assinaturas for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and valida
         and public.has_permissao(public.assinatura_chave_pasta(lower(tipo_documento))))
  with check (empresa_id = (select public.current_empresa_id()) and not valida);

revoke all on public.documento_assinaturas from public, anon, authenticated, service_role;
grant select on public.documento_assinaturas to authenticated;
grant insert (empresa_id, tipo_documento, documento_id, nome_assinante, cpf_assinante, texto_aceite,
              assinatura_path, documento_hash, arquivo_hash, operacao_id, coletado_por, valida)
  on public.documento_assinaturas to authenticated;
grant update (valida, invalidada_em, motivo_invalidacao) on public.documento_assinaturas to authenticated;
grant select, insert, update, delete on public.documento_assinaturas to service_role;

-- The bucket. Objects: under the caller's company, in a folder whose module key the caller holds; never
-- overwritten (no update policy); removed only while no row points at them (a failed insert's clean-up).
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('assinaturas-documentos', 'assinaturas-documentos', false, 2097152, array['image/png'])
on conflict (id) do update set public = false, file_size_limit = excluded.file_size_limit,
  allowed_mime_types = excluded.allowed_mime_types;

create function public.assinatura_sem_registro(p_caminho text) returns boolean
language sql stable security definer set search_path = '' as $$
  select not exists (select 1 from public.documento_assinaturas a where a.assinatura_path = p_caminho)
$$;

create policy assinaturas_documentos_select on storage.objects for select to authenticated
  using (bucket_id = 'assinaturas-documentos'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text);
create policy assinaturas_documentos_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'assinaturas-documentos'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and public.has_permissao(public.assinatura_chave_pasta((storage.foldername(name))[2]))
              and name ~ '^[0-9a-f-]{36}/[a-z_]+/[0-9a-f-]{36}/[0-9a-f]{64}\.png$');
create policy assinaturas_documentos_delete on storage.objects for delete to authenticated
  using (bucket_id = 'assinaturas-documentos'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.has_permissao(public.assinatura_chave_pasta((storage.foldername(name))[2]))
         and public.assinatura_sem_registro(name));

revoke all on function
  public.assinatura_chave_pasta(text),
  public.assinatura_documento_da_empresa(text, uuid), public.assinatura_sem_registro(text),
  public.documento_assinaturas_antes_inserir(), public.documento_assinaturas_substituir(),
  public.documento_assinaturas_antes_atualizar()
  from public, anon, authenticated, service_role;
grant execute on function
  public.assinatura_chave_pasta(text),
  public.assinatura_documento_da_empresa(text, uuid), public.assinatura_sem_registro(text)
  to authenticated, service_role;
