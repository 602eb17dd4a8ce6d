-- Data-subject requests. Any user files his or her own; the company's administrator reads the company's and
-- answers them (status and answer only). Who asked, who answered, the protocol and the times come from the
-- session and the database. The deletion columns (exclusao_*) are the deletion service's alone.

create sequence public.solicitacoes_titulares_protocolo_seq;
revoke all on sequence public.solicitacoes_titulares_protocolo_seq from public, anon, authenticated, service_role;
-- The insert trigger runs as the inserting role (so it can tell the API roles apart) and takes the next number.
grant usage on sequence public.solicitacoes_titulares_protocolo_seq to authenticated, service_role;

create table public.solicitacoes_titulares (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null default public.current_empresa_id() references public.empresas(id) on delete cascade,
  -- A deleted login or company user leaves the request without identifying anyone.
  solicitante_auth_user_id uuid default auth.uid() references auth.users(id) on delete set null,
  solicitante_empresa_usuario_id uuid default public.current_empresa_usuario_id()
    references public.empresa_usuarios(id) on delete set null,
  tipo text not null check (tipo in ('ACESSO', 'CORRECAO', 'PORTABILIDADE', 'ANONIMIZACAO', 'EXCLUSAO',
                                     'REVOGACAO_CONSENTIMENTO', 'OUTRO')),
  descricao text not null check (length(btrim(descricao)) between 10 and 4000),
  protocolo text not null unique,
  recebida_em timestamptz not null default now(),
  status text not null default 'RECEBIDA'
    check (status in ('RECEBIDA', 'EM_ANALISE', 'AGUARDANDO_TITULAR', 'CONCLUIDA', 'RECUSADA')),
  resposta text,
  responsavel_auth_user_id uuid references auth.users(id) on delete set null,
  respondida_em timestamptz,
  exclusao_escopo text check (exclusao_escopo in ('CONTA', 'EMPRESA')),
  exclusao_agendada_em timestamptz,
  exclusao_cancelada_em timestamptz,
  exclusao_processada_em timestamptz,
  check ((exclusao_escopo is null) = (exclusao_agendada_em is null)),
  check (exclusao_escopo is null or tipo = 'EXCLUSAO')
);
create index solicitacoes_titulares_empresa_idx on public.solicitacoes_titulares (empresa_id, recebida_em desc);
create index solicitacoes_titulares_solicitante_idx on public.solicitacoes_titulares (solicitante_auth_user_id);
-- One pending deletion per account and one pending closure per company: a repeated request gets the same row.
create unique index solicitacoes_titulares_exclusao_conta_idx on public.solicitacoes_titulares (solicitante_auth_user_id)
  where exclusao_escopo = 'CONTA' and exclusao_cancelada_em is null and exclusao_processada_em is null
    and status not in ('CONCLUIDA', 'RECUSADA');
create unique index solicitacoes_titulares_exclusao_empresa_idx on public.solicitacoes_titulares (empresa_id)
  where exclusao_escopo = 'EMPRESA' and exclusao_cancelada_em is null and exclusao_processada_em is null
    and status not in ('CONCLUIDA', 'RECUSADA');
create index solicitacoes_titulares_exclusao_devida_idx on public.solicitacoes_titulares (exclusao_agendada_em)
  where exclusao_agendada_em is not null and exclusao_cancelada_em is null and exclusao_processada_em is null;

-- On insert the database makes the protocol ("LGPD-<local date>-<number>") and the time of receipt; on an
-- answer through the API it records who answered and when, from the session.
create function public.solicitacoes_titulares_preparar() returns trigger
language plpgsql set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    new.protocolo := 'LGPD-' || to_char(now() at time zone public.fuso_horario_local(), 'YYYYMMDD') || '-'
                     || lpad(nextval('public.solicitacoes_titulares_protocolo_seq')::text, 6, '0');
    new.recebida_em := now();
    new.descricao := btrim(new.descricao);
    return new;
  end if;
  if current_user in ('anon', 'authenticated') then
    new.resposta := nullif(btrim(new.resposta), '');
    new.responsavel_auth_user_id := auth.uid();
    new.respondida_em := case when new.status in ('CONCLUIDA', 'RECUSADA') then now() end;
  end if;
  return new;
end
$$;
revoke all on function public.solicitacoes_titulares_preparar() from public, anon, authenticated, service_role;
create trigger solicitacoes_titulares_preparar before insert or update on public.solicitacoes_titulares
  for each row execute function public.solicitacoes_titulares_preparar();

alter table public.solicitacoes_titulares enable row level security;

create policy solicitacoes_titulares_select on public.solicitacoes_titulares for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.is_admin_empresa()) or solicitante_auth_user_id = (select auth.uid())));
create policy solicitacoes_titulares_insert on public.solicitacoes_titulares for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and solicitante_auth_user_id = (select auth.uid())
              and solicitante_empresa_usuario_id = (select public.current_empresa_usuario_id()));
create policy solicitacoes_titulares_update on public.solicitacoes_titulares for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()))
  with check (empresa_id = (select public.current_empresa_id()) and (select public.is_admin_empresa()));

revoke all on public.solicitacoes_titulares from public, anon, authenticated, service_role;
grant select on public.solicitacoes_titulares to authenticated;
grant insert (empresa_id, solicitante_auth_user_id, solicitante_empresa_usuario_id, tipo, descricao)
  on public.solicitacoes_titulares to authenticated;
grant update (status, resposta, responsavel_auth_user_id, respondida_em) on public.solicitacoes_titulares
  to authenticated;
grant select, insert, update, delete on public.solicitacoes_titulares to service_role;
