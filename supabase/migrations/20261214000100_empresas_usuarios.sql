-- Companies, their users, platform operators, employee permission keys and set-up progress,
-- with the helper functions every company table's row-level security goes through.

create table public.empresas (
  id uuid primary key default gen_random_uuid(),
  razao_social text,
  nome_fantasia text,
  tipo_pessoa text not null default 'JURIDICA' check (tipo_pessoa in ('FISICA', 'JURIDICA')),
  cpf_cnpj text,
  responsavel_nome text,
  responsavel_cpf text,
  responsavel_telefone text,
  telefone text,
  telefone_empresa text,
  celular text,
  whatsapp text,
  fone text,
  email text,
  cep text,
  logradouro text,
  numero text,
  bairro text,
  cidade text,
  uf text,
  complemento text,
  modo_os text default 'CAMPO' check (modo_os is null or upper(modo_os) in ('CAMPO', 'BANCADA', 'AMBOS')),
  logo_url text,
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.empresa_usuarios (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  -- A login belongs to at most one company; a deleted login leaves the history without identifying anyone.
  auth_user_id uuid unique references auth.users(id) on delete set null,
  nome text not null,
  email text not null,
  telefone text,
  cargo text,
  perfil text not null check (upper(perfil) in ('ADMIN', 'FINANCEIRO', 'TECNICO', 'COMERCIAL')),
  perfil_id uuid,
  status text not null default 'ATIVO' check (upper(status) in ('ATIVO', 'PENDENTE', 'BLOQUEADO', 'INATIVO')),
  ativo boolean not null default true,
  cor_agenda text default '#1A73E8',
  deve_alterar_senha boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index empresa_usuarios_empresa_idx on public.empresa_usuarios (empresa_id, nome);

create table public.plataforma_usuarios (
  id uuid primary key default gen_random_uuid(),
  auth_user_id uuid not null unique references auth.users(id) on delete cascade,
  nome text,
  email text,
  tipo text,
  ativo boolean not null default true,
  created_at timestamptz not null default now()
);

create table public.empresa_usuario_permissoes (
  id uuid primary key default gen_random_uuid(),
  empresa_usuario_id uuid not null references public.empresa_usuarios(id) on delete cascade,
  permissao text not null check (permissao ~ '^[a-z0-9_]{1,64}$'),
  created_at timestamptz not null default now(),
  unique (empresa_usuario_id, permissao)
);

-- Times here are written by the device as local time without an offset and read back as written.
create table public.empresa_onboarding (
  empresa_id uuid primary key references public.empresas(id) on delete cascade,
  etapa_atual integer not null default 1 check (etapa_atual between 1 and 4),
  concluido boolean not null default false,
  concluido_em timestamp,
  updated_at timestamp default now()
);

-- The caller's company-user row when it may act for its company: active, not blocked, and past the
-- first-access password change. Every other helper builds on this one.
create function public.current_empresa_usuario_id() returns uuid
language sql stable security definer set search_path = '' as $$
  select eu.id
  from public.empresa_usuarios eu
  where eu.auth_user_id = auth.uid()
    and eu.ativo
    and upper(eu.status) not in ('BLOQUEADO', 'INATIVO')
    and not eu.deve_alterar_senha
$$;

-- The caller's company id; null when the caller has no usable company-user row.
create function public.current_empresa_id() returns uuid
language sql stable security definer set search_path = '' as $$
  select eu.empresa_id from public.empresa_usuarios eu where eu.id = public.current_empresa_usuario_id()
$$;

create function public.is_plataforma() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.plataforma_usuarios p where p.auth_user_id = auth.uid() and p.ativo)
$$;

create function public.is_admin_empresa() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.empresa_usuarios eu
    where eu.id = public.current_empresa_usuario_id() and upper(eu.perfil) = 'ADMIN')
$$;

-- Module rights: the administrator and platform operators hold every key, an employee the granted ones.
create function public.has_permissao(chave text) returns boolean
language sql stable security definer set search_path = '' as $$
  select public.is_plataforma()
      or public.is_admin_empresa()
      or exists (
        select 1 from public.empresa_usuario_permissoes p
        where p.empresa_usuario_id = public.current_empresa_usuario_id() and p.permissao = chave)
$$;

-- Through the API an administrator edits a company user's data, never which login or company it belongs to.
create function public.empresa_usuarios_proteger() returns trigger
language plpgsql set search_path = '' as $$
begin
  if current_user in ('anon', 'authenticated') and not public.is_plataforma() then
    if tg_op = 'INSERT' then
      if new.auth_user_id is not null then
        raise exception 'O login de um usuario so pode ser vinculado pelo cadastro de funcionarios.'
          using errcode = '42501';
      end if;
    elsif new.id <> old.id
       or new.empresa_id is distinct from old.empresa_id
       or new.auth_user_id is distinct from old.auth_user_id then
      raise exception 'Empresa e login de um usuario nao podem ser alterados.' using errcode = '42501';
    end if;
  end if;
  new.updated_at := now();
  return new;
end
$$;

create trigger empresa_usuarios_proteger before insert or update on public.empresa_usuarios
  for each row execute function public.empresa_usuarios_proteger();

create function public.tocar_updated_at() returns trigger
language plpgsql set search_path = '' as $$
begin
  new.updated_at := now();
  return new;
end
$$;

create trigger empresas_updated_at before update on public.empresas
  for each row execute function public.tocar_updated_at();

alter table public.empresas enable row level security;
alter table public.empresa_usuarios enable row level security;
alter table public.plataforma_usuarios enable row level security;
alter table public.empresa_usuario_permissoes enable row level security;
alter table public.empresa_onboarding enable row level security;

create policy empresas_select on public.empresas for select to authenticated
  using (id = (select public.current_empresa_id()) or (select public.is_plataforma()));
create policy empresas_insert on public.empresas for insert to authenticated
  with check ((select public.is_plataforma()));
create policy empresas_update on public.empresas for update to authenticated
  using ((id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
         or (select public.is_plataforma()))
  with check ((id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
              or (select public.is_plataforma()));
create policy empresas_delete on public.empresas for delete to authenticated
  using ((select public.is_plataforma()));

-- Everyone reads the own row (the entry router decides from it), even while blocked or before the
-- first-access password change.
create policy empresa_usuarios_select on public.empresa_usuarios for select to authenticated
  using (auth_user_id = (select auth.uid())
         or empresa_id = (select public.current_empresa_id())
         or (select public.is_plataforma()));
create policy empresa_usuarios_insert on public.empresa_usuarios for insert to authenticated
  with check ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
              or (select public.is_plataforma()));
create policy empresa_usuarios_update on public.empresa_usuarios for update to authenticated
  using ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
         or (select public.is_plataforma()))
  with check ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
              or (select public.is_plataforma()));
create policy empresa_usuarios_delete on public.empresa_usuarios for delete to authenticated
  using ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa())
          and auth_user_id is distinct from (select auth.uid()))
         or (select public.is_plataforma()));

create policy plataforma_usuarios_select on public.plataforma_usuarios for select to authenticated
  using (auth_user_id = (select auth.uid()) or (select public.is_plataforma()));

-- Keys are reached through their user: the own keys, or anyone's in the company for those who manage
-- employees. Only the administrator (or a platform operator) changes them, and never the own ones.
create policy empresa_usuario_permissoes_select on public.empresa_usuario_permissoes for select to authenticated
  using ((select public.is_plataforma())
         or exists (
           select 1 from public.empresa_usuarios eu
           where eu.id = empresa_usuario_id
             and eu.empresa_id = (select public.current_empresa_id())
             and (eu.auth_user_id = (select auth.uid()) or (select public.has_permissao('funcionarios')))));
create policy empresa_usuario_permissoes_insert on public.empresa_usuario_permissoes for insert to authenticated
  with check (exists (
    select 1 from public.empresa_usuarios eu
    where eu.id = empresa_usuario_id
      and eu.auth_user_id is distinct from (select auth.uid())
      and ((eu.empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
           or (select public.is_plataforma()))));
create policy empresa_usuario_permissoes_update on public.empresa_usuario_permissoes for update to authenticated
  using (exists (
    select 1 from public.empresa_usuarios eu
    where eu.id = empresa_usuario_id
      and eu.auth_user_id is distinct from (select auth.uid())
      and ((eu.empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
           or (select public.is_plataforma()))))
  with check (exists (
    select 1 from public.empresa_usuarios eu
    where eu.id = empresa_usuario_id
      and eu.auth_user_id is distinct from (select auth.uid())
      and ((eu.empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
           or (select public.is_plataforma()))));
create policy empresa_usuario_permissoes_delete on public.empresa_usuario_permissoes for delete to authenticated
  using (exists (
    select 1 from public.empresa_usuarios eu
    where eu.id = empresa_usuario_id
      and eu.auth_user_id is distinct from (select auth.uid())
      and ((eu.empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
           or (select public.is_plataforma()))));

create policy empresa_onboarding_select on public.empresa_onboarding for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) or (select public.is_plataforma()));
create policy empresa_onboarding_insert on public.empresa_onboarding for insert to authenticated
  with check ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
              or (select public.is_plataforma()));
create policy empresa_onboarding_update on public.empresa_onboarding for update to authenticated
  using ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
         or (select public.is_plataforma()))
  with check ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
              or (select public.is_plataforma()));
create policy empresa_onboarding_delete on public.empresa_onboarding for delete to authenticated
  using ((select public.is_plataforma()));

-- The first-access change: clears only the caller's own flag.
create function public.concluir_troca_senha_inicial() returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  update public.empresa_usuarios set deve_alterar_senha = false where auth_user_id = auth.uid();
end
$$;

-- Replaces a company user's permission keys in one step; answers the keys now stored.
create function public.substituir_permissoes_usuario(p_usuario_id uuid, p_chaves text[])
returns setof text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_alvo public.empresa_usuarios;
begin
  if auth.uid() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  select * into v_alvo from public.empresa_usuarios where id = p_usuario_id;
  -- Another company's user is reported exactly like a missing one.
  if not found or not (public.is_plataforma() or v_alvo.empresa_id = public.current_empresa_id()) then
    raise exception 'Funcionario nao encontrado.' using errcode = 'PT404';
  end if;
  if not (public.is_plataforma() or public.is_admin_empresa()) then
    raise exception 'Somente o administrador da empresa altera permissoes.' using errcode = '42501';
  end if;
  if v_alvo.auth_user_id = auth.uid() then
    raise exception 'Voce nao pode alterar as proprias permissoes.' using errcode = '42501';
  end if;

  if exists (select 1 from unnest(p_chaves) k where btrim(k) !~ '^[a-z0-9_]{1,64}$' and btrim(k) <> '') then
    raise exception 'Chave de permissao invalida.';
  end if;

  delete from public.empresa_usuario_permissoes where empresa_usuario_id = p_usuario_id;
  insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao)
  select distinct p_usuario_id, btrim(k)
  from unnest(coalesce(p_chaves, '{}'::text[])) as k
  where k is not null and btrim(k) <> '';

  return query
    select p.permissao from public.empresa_usuario_permissoes p
    where p.empresa_usuario_id = p_usuario_id order by p.permissao;
end
$$;

-- Platform operators are managed outside the API.
revoke insert, update, delete, truncate on public.plataforma_usuarios from anon, authenticated;

revoke execute on function public.concluir_troca_senha_inicial() from public, anon;
revoke execute on function public.substituir_permissoes_usuario(uuid, text[]) from public, anon;
grant execute on function public.concluir_troca_senha_inicial() to authenticated, service_role;
grant execute on function public.substituir_permissoes_usuario(uuid, text[]) to authenticated, service_role;
revoke execute on function public.empresa_usuarios_proteger() from public, anon, authenticated, service_role;
revoke execute on function public.tocar_updated_at() from public, anon, authenticated, service_role;
