-- Requests that reach us before anyone is signed in: access requests (a new company or a new user of an
-- existing one) and employees asking their administrator for a new password. Only the edge functions
-- write them, through the two functions below, which also hold the rate limits.

create table public.solicitacoes_acesso (
  id uuid primary key default gen_random_uuid(),
  nome text not null check (length(nome) between 1 and 200),
  empresa text not null check (length(empresa) between 1 and 200),
  telefone text not null check (length(telefone) between 1 and 40),
  email text not null check (length(email) between 3 and 254),
  canal_senha text not null check (canal_senha in ('WHATSAPP', 'EMAIL')),
  tipo_solicitacao text not null check (tipo_solicitacao in ('NOVA_EMPRESA', 'EMPRESA_EXISTENTE')),
  status text not null default 'PENDENTE' check (status in ('PENDENTE', 'APROVADA', 'RECUSADA')),
  created_at timestamptz not null default now()
);
create index solicitacoes_acesso_email_idx on public.solicitacoes_acesso (email, created_at);

create table public.solicitacoes_senha_funcionario (
  id uuid primary key default gen_random_uuid(),
  email text not null check (length(email) between 3 and 254),
  -- Set when the e-mail belongs to a company user; the caller is never told either way.
  empresa_id uuid references public.empresas(id) on delete cascade,
  empresa_usuario_id uuid references public.empresa_usuarios(id) on delete cascade,
  status text not null default 'PENDENTE' check (status in ('PENDENTE', 'ATENDIDA')),
  created_at timestamptz not null default now()
);
create index solicitacoes_senha_email_idx on public.solicitacoes_senha_funcionario (email, created_at);
create index solicitacoes_senha_empresa_idx on public.solicitacoes_senha_funcionario (empresa_id, created_at);

alter table public.solicitacoes_acesso enable row level security;
alter table public.solicitacoes_senha_funcionario enable row level security;

create policy solicitacoes_acesso_select on public.solicitacoes_acesso for select to authenticated
  using ((select public.is_plataforma()));
create policy solicitacoes_acesso_update on public.solicitacoes_acesso for update to authenticated
  using ((select public.is_plataforma())) with check ((select public.is_plataforma()));

-- The administrator sees and settles the own company's password requests.
create policy solicitacoes_senha_select on public.solicitacoes_senha_funcionario for select to authenticated
  using ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
         or (select public.is_plataforma()));
create policy solicitacoes_senha_update on public.solicitacoes_senha_funcionario for update to authenticated
  using ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
         or (select public.is_plataforma()))
  with check ((empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
              or (select public.is_plataforma()));

revoke insert, delete, truncate on public.solicitacoes_acesso from anon, authenticated;
revoke insert, delete, truncate on public.solicitacoes_senha_funcionario from anon, authenticated;
revoke all on public.solicitacoes_acesso, public.solicitacoes_senha_funcionario from anon;

-- Records an access request unless the same e-mail (or everyone together) asked too often lately.
-- Answers 'ok' or 'limite'.
create function public.registrar_solicitacao_acesso(
  p_nome text, p_empresa text, p_telefone text, p_email text, p_canal_senha text, p_tipo_solicitacao text)
returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(p_email));
begin
  -- One request at a time, so two at once cannot both slip under the limit.
  perform pg_advisory_xact_lock(hashtext('solicitacoes_acesso'));
  if (select count(*) from public.solicitacoes_acesso
      where email = v_email and created_at > now() - interval '1 hour') >= 3
     or (select count(*) from public.solicitacoes_acesso where created_at > now() - interval '1 hour') >= 300 then
    return 'limite';
  end if;
  insert into public.solicitacoes_acesso (nome, empresa, telefone, email, canal_senha, tipo_solicitacao)
  values (btrim(p_nome), btrim(p_empresa), btrim(p_telefone), v_email, p_canal_senha, p_tipo_solicitacao);
  return 'ok';
end
$$;

-- Records an employee's password request for the administrator, naming the company user when the
-- e-mail belongs to one. Answers 'ok' or 'limite' only, so the caller learns nothing about the e-mail.
create function public.registrar_solicitacao_senha(p_email text)
returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(p_email));
  v_usuario public.empresa_usuarios;
begin
  perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario'));
  if (select count(*) from public.solicitacoes_senha_funcionario
      where email = v_email and created_at > now() - interval '1 hour') >= 3
     or (select count(*) from public.solicitacoes_senha_funcionario
         where created_at > now() - interval '1 hour') >= 300 then
    return 'limite';
  end if;
  select * into v_usuario from public.empresa_usuarios
  where lower(email) = v_email and ativo and upper(perfil) <> 'ADMIN'
  order by created_at limit 1;
  insert into public.solicitacoes_senha_funcionario (email, empresa_id, empresa_usuario_id)
  values (v_email, v_usuario.empresa_id, v_usuario.id);
  return 'ok';
end
$$;

revoke execute on function public.registrar_solicitacao_acesso(text, text, text, text, text, text)
  from public, anon, authenticated;
revoke execute on function public.registrar_solicitacao_senha(text) from public, anon, authenticated;
grant execute on function public.registrar_solicitacao_acesso(text, text, text, text, text, text) to service_role;
grant execute on function public.registrar_solicitacao_senha(text) to service_role;
