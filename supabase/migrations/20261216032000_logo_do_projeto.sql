-- The documents fetch the logo from empresas.logo_url: it must be this project's own public address of the
-- company's object in the logo bucket, not any host with a path that looks like it. The project's address
-- comes from the database setting app.project_url (the local server sets it) or, on a hosted project, from
-- the Vault secret project_url; where neither is known only the old shape is checked.
create function public.url_projeto() returns text
language plpgsql stable security definer set search_path = '' as $$
declare
  v_url text := nullif(btrim(current_setting('app.project_url', true)), '');
begin
  if v_url is null and to_regclass('vault.decrypted_secrets') is not null then
    execute 'select decrypted_secret from vault.decrypted_secrets where name = ''project_url'' limit 1' into v_url;
  end if;
  return rtrim(v_url, '/');
end
$$;
revoke all on function public.url_projeto() from public, anon, authenticated, service_role;
-- The logo check runs as the writing role.
grant execute on function public.url_projeto() to authenticated, service_role;

create function public.empresas_logo_do_projeto() returns trigger
language plpgsql set search_path = '' as $$
declare
  v_base text := public.url_projeto();
  v_prefixo text;
begin
  -- The server's own jobs and the database's owner may point elsewhere (tests serve logos locally).
  if current_user not in ('anon', 'authenticated') or new.logo_url is null or (tg_op = 'UPDATE' and new.logo_url is not distinct from old.logo_url) then
    return new;
  end if;
  v_prefixo := coalesce(v_base, '') || '/storage/v1/object/public/logos-empresas/' || new.id::text || '/logo.';
  if (v_base is not null and (left(new.logo_url, length(v_prefixo)) <> v_prefixo
                              or substr(new.logo_url, length(v_prefixo) + 1) not in ('png', 'jpg', 'jpeg', 'webp')))
     or new.logo_url !~ ('^https?://[^/?#@]+/storage/v1/object/public/logos-empresas/' || new.id::text
                         || '/logo\.(png|jpg|jpeg|webp)$') then
    raise exception 'Endereco da logo invalido.' using errcode = '23514';
  end if;
  return new;
end
$$;
revoke all on function public.empresas_logo_do_projeto() from public, anon, authenticated, service_role;

create trigger empresas_logo_do_projeto before insert or update of logo_url on public.empresas
  for each row execute function public.empresas_logo_do_projeto();
