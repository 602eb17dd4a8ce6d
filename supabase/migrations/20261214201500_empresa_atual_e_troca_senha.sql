-- The company helpers every policy calls, made cheap: one plpgsql body each (its plan is kept for the
-- session) instead of SQL functions nested in SQL functions, which PostgreSQL never inlines when they are
-- SECURITY DEFINER and plans again at every call. Same rows, same rules, same grants.
create or replace function public.current_empresa_usuario_id() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_id uuid;
begin
  select eu.id into v_id
  from public.empresa_usuarios eu
  where eu.auth_user_id = auth.uid()
    and eu.ativo
    and upper(eu.status) not in ('BLOQUEADO', 'INATIVO')
    and not eu.deve_alterar_senha;
  return v_id;
end
$$;

create or replace function public.current_empresa_id() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid;
begin
  select eu.empresa_id into v_empresa
  from public.empresa_usuarios eu
  where eu.auth_user_id = auth.uid()
    and eu.ativo
    and upper(eu.status) not in ('BLOQUEADO', 'INATIVO')
    and not eu.deve_alterar_senha;
  return v_empresa;
end
$$;

grant execute on function public.current_empresa_usuario_id() to authenticated, service_role;
grant execute on function public.current_empresa_id() to authenticated, service_role;

-- The first-access change can only be concluded by changing the password: the flag keeps the moment it
-- was set, a change of the login's password the moment it happened, and the RPC compares them.
alter table public.empresa_usuarios add column if not exists deve_alterar_senha_em timestamptz;
alter table public.empresa_usuarios add column if not exists senha_alterada_em timestamptz;
update public.empresa_usuarios set deve_alterar_senha_em = now()
where deve_alterar_senha and deve_alterar_senha_em is null;

-- Both moments are kept by the database alone; values sent through the API are ignored.
create or replace function public.empresa_usuarios_marcar_troca_senha() returns trigger
language plpgsql set search_path = '' as $$
begin
  if current_user in ('anon', 'authenticated') then
    if tg_op = 'INSERT' then
      new.deve_alterar_senha_em := null;
      new.senha_alterada_em := null;
    else
      new.deve_alterar_senha_em := old.deve_alterar_senha_em;
      new.senha_alterada_em := old.senha_alterada_em;
    end if;
  end if;
  if new.deve_alterar_senha and (tg_op = 'INSERT' or not old.deve_alterar_senha) then
    -- clock_timestamp: a password set earlier in the same transaction is still older than the flag.
    new.deve_alterar_senha_em := clock_timestamp();
  end if;
  return new;
end
$$;

create trigger empresa_usuarios_marcar_troca_senha before insert or update on public.empresa_usuarios
  for each row execute function public.empresa_usuarios_marcar_troca_senha();

create or replace function public.registrar_troca_senha() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.encrypted_password is distinct from old.encrypted_password then
    update public.empresa_usuarios set senha_alterada_em = clock_timestamp() where auth_user_id = new.id;
  end if;
  return null;
end
$$;

create trigger registrar_troca_senha after update of encrypted_password on auth.users
  for each row execute function public.registrar_troca_senha();

create or replace function public.concluir_troca_senha_inicial() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_usuario public.empresa_usuarios;
begin
  if auth.uid() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  select * into v_usuario from public.empresa_usuarios where auth_user_id = auth.uid();
  -- Voluntary changes call this too: nothing pending, nothing to do.
  if not found or not v_usuario.deve_alterar_senha then
    return;
  end if;
  if v_usuario.senha_alterada_em is null or v_usuario.deve_alterar_senha_em is null
     or v_usuario.senha_alterada_em <= v_usuario.deve_alterar_senha_em then
    raise exception 'Altere a senha antes de concluir o primeiro acesso.' using errcode = '42501';
  end if;
  update public.empresa_usuarios set deve_alterar_senha = false where id = v_usuario.id;
end
$$;

revoke execute on function public.concluir_troca_senha_inicial() from public, anon;
grant execute on function public.concluir_troca_senha_inicial() to authenticated, service_role;
revoke execute on function public.empresa_usuarios_marcar_troca_senha() from public, anon, authenticated, service_role;
revoke execute on function public.registrar_troca_senha() from public, anon, authenticated, service_role;
