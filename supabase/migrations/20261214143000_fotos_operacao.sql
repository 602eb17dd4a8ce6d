-- Photos of service orders and product images: one row per file of the private bucket "fotos-operacao",
-- whose paths start with the company id, then the record kind and the record id.
create table public.fotos_operacao (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  entidade_tipo text not null check (entidade_tipo in ('ORDEM_SERVICO', 'PRODUTO')),
  entidade_id uuid not null,
  storage_path text not null unique,
  nome_arquivo text not null,
  tamanho_bytes bigint not null check (tamanho_bytes between 0 and 10485760),
  mime_type text not null check (mime_type in ('image/jpeg', 'image/png', 'image/webp')),
  created_at timestamptz not null default now(),
  -- A row can only describe a file stored under its own company and record.
  constraint fotos_operacao_caminho check (
    split_part(storage_path, '/', 1) = empresa_id::text
    and split_part(storage_path, '/', 2) = lower(entidade_tipo)
    and split_part(storage_path, '/', 3) = entidade_id::text
    and split_part(storage_path, '/', 4) <> ''
    and split_part(storage_path, '/', 5) = '')
);
create index fotos_operacao_registro_idx
  on public.fotos_operacao (empresa_id, entidade_tipo, entidade_id, created_at desc);

-- Who may add or remove photos of a kind of record: the keys of the modules that show them.
create function public.pode_editar_fotos_operacao(tipo text) returns boolean
language sql stable security definer set search_path = '' as $$
  select case upper(tipo)
    when 'ORDEM_SERVICO' then public.has_permissao('ordens_servico') or public.has_permissao('os_bancada')
    when 'PRODUTO' then public.has_permissao('produtos')
    else false
  end
$$;
grant execute on function public.pode_editar_fotos_operacao(text) to authenticated, service_role;

alter table public.fotos_operacao enable row level security;

create policy fotos_operacao_select on public.fotos_operacao for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy fotos_operacao_insert on public.fotos_operacao for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and public.pode_editar_fotos_operacao(entidade_tipo));
-- Synchronisation upserts on storage_path, which may land on a row an earlier attempt stored.
create policy fotos_operacao_update on public.fotos_operacao for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and public.pode_editar_fotos_operacao(entidade_tipo))
  with check (empresa_id = (select public.current_empresa_id()) and public.pode_editar_fotos_operacao(entidade_tipo));
create policy fotos_operacao_delete on public.fotos_operacao for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and public.pode_editar_fotos_operacao(entidade_tipo));
revoke all on public.fotos_operacao from anon;

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('fotos-operacao', 'fotos-operacao', false, 10485760, array['image/jpeg', 'image/png', 'image/webp'])
on conflict (id) do update set public = false, file_size_limit = excluded.file_size_limit,
  allowed_mime_types = excluded.allowed_mime_types;

-- Objects: the first folder of the path is the caller's company; writing also needs the record kind's key.
create policy fotos_operacao_objetos_select on storage.objects for select to authenticated
  using (bucket_id = 'fotos-operacao'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text);
create policy fotos_operacao_objetos_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'fotos-operacao'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and public.pode_editar_fotos_operacao((storage.foldername(name))[2]));
create policy fotos_operacao_objetos_update on storage.objects for update to authenticated
  using (bucket_id = 'fotos-operacao'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.pode_editar_fotos_operacao((storage.foldername(name))[2]))
  with check (bucket_id = 'fotos-operacao'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and public.pode_editar_fotos_operacao((storage.foldername(name))[2]));
create policy fotos_operacao_objetos_delete on storage.objects for delete to authenticated
  using (bucket_id = 'fotos-operacao'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.pode_editar_fotos_operacao((storage.foldername(name))[2]));
