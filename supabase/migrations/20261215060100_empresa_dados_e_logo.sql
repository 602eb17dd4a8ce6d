-- The company record may also be edited by an employee holding the key `empresa`, but only its
-- identification, contact, address, service mode and logo; and the logo lives in the public bucket
-- "logos-empresas" at "<empresa_id>/logo.<ext>", written only under the caller's own company.

drop policy empresas_update on public.empresas;
create policy empresas_update on public.empresas for update to authenticated
  using ((id = (select public.current_empresa_id()) and (select public.has_permissao('empresa')))
         or (select public.is_plataforma()))
  with check ((id = (select public.current_empresa_id()) and (select public.has_permissao('empresa')))
              or (select public.is_plataforma()));

create function public.empresas_proteger() returns trigger
language plpgsql set search_path = '' as $$
declare
  -- What the company screen writes; the rest is the administrator's (or the platform's).
  v_livres text[] := array['razao_social', 'nome_fantasia', 'tipo_pessoa', 'cpf_cnpj', 'responsavel_nome',
    'responsavel_cpf', 'telefone', 'email', 'cep', 'logradouro', 'numero', 'bairro', 'cidade', 'uf', 'complemento',
    'modo_os', 'logo_url', 'updated_at'];
begin
  if current_user not in ('anon', 'authenticated') or public.is_plataforma() then
    return new;
  end if;
  if not public.is_admin_empresa() and (to_jsonb(new) - v_livres) is distinct from (to_jsonb(old) - v_livres) then
    raise exception 'Somente o administrador altera estes dados da empresa.' using errcode = '42501';
  end if;
  -- The documents fetch the logo from this address: only the company's own object in the logo bucket.
  if new.logo_url is distinct from old.logo_url and new.logo_url is not null
     and new.logo_url !~ ('^https?://[^/?#@]+/storage/v1/object/public/logos-empresas/' || new.id::text
                          || '/logo\.(png|jpg|jpeg|webp)$') then
    raise exception 'Endereco da logo invalido.' using errcode = '23514';
  end if;
  if new.razao_social is distinct from old.razao_social and btrim(coalesce(new.razao_social, '')) = '' then
    raise exception 'Informe a razao social.' using errcode = '23514';
  end if;
  return new;
end
$$;

create trigger empresas_proteger before update on public.empresas
  for each row execute function public.empresas_proteger();

revoke all on function public.empresas_proteger() from public, anon, authenticated, service_role;

-- 5 MB, and only the three image types; the application also judges the type from the file's bytes.
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('logos-empresas', 'logos-empresas', true, 5242880, array['image/png', 'image/jpeg', 'image/webp'])
on conflict (id) do update set public = true, file_size_limit = excluded.file_size_limit,
  allowed_mime_types = excluded.allowed_mime_types;

-- Anyone reads a logo through its public address; through the API, the company's own users list theirs (an
-- upload that replaces an object needs to see it).
create policy logos_empresas_select on storage.objects for select to authenticated
  using (bucket_id = 'logos-empresas'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text);
create policy logos_empresas_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'logos-empresas'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and name ~ '^[0-9a-f-]{36}/logo\.(png|jpg|jpeg|webp)$'
              and (select public.has_permissao('empresa')));
create policy logos_empresas_update on storage.objects for update to authenticated
  using (bucket_id = 'logos-empresas'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and (select public.has_permissao('empresa')))
  with check (bucket_id = 'logos-empresas'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and name ~ '^[0-9a-f-]{36}/logo\.(png|jpg|jpeg|webp)$'
              and (select public.has_permissao('empresa')));
create policy logos_empresas_delete on storage.objects for delete to authenticated
  using (bucket_id = 'logos-empresas'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and (select public.has_permissao('empresa')));
