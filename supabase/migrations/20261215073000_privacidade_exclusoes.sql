-- Account and company deletion. The edge functions solicitar-exclusao-conta and cancelar-exclusao-conta act
-- for the signed-in caller (whose id they take from the verified token) through the functions below, which only
-- the service role runs; processar-exclusoes carries out the deletions that fell due. The confirmation e-mail
-- is kept in an outbox and marked sent only when the relay accepted it.

create table public.emails_saida (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid references public.empresas(id) on delete cascade,
  solicitacao_id uuid unique references public.solicitacoes_titulares(id) on delete cascade,
  destinatario text not null check (length(destinatario) between 3 and 254),
  assunto text not null,
  texto text not null,
  criado_em timestamptz not null default now(),
  -- Also a claim: a sender takes an unsent message by setting it, so two callers never send it twice.
  tentativa_em timestamptz,
  tentativas integer not null default 0,
  enviado_em timestamptz,
  erro text
);
alter table public.emails_saida enable row level security;
revoke all on public.emails_saida from public, anon, authenticated, service_role;
grant select, insert, update, delete on public.emails_saida to service_role;

-- The caller's usable company-user row, by login id (as current_empresa_usuario_id does for a session).
create function public.exclusao_usuario(p_auth_user_id uuid) returns public.empresa_usuarios
language plpgsql stable security definer set search_path = '' as $$
declare
  v public.empresa_usuarios;
begin
  select eu.* into v from public.empresa_usuarios eu
  where eu.auth_user_id = p_auth_user_id and eu.ativo and upper(eu.status) not in ('BLOQUEADO', 'INATIVO');
  if not found then
    raise exception 'Usuário da empresa não identificado.' using errcode = 'P0002';
  end if;
  return v;
end
$$;

-- Schedules the caller's deletion seven days ahead: the company's closure for an administrator, the own
-- account for anyone else. A deletion already pending is answered again, never doubled. The answer says
-- whether the caller should send the confirmation e-mail now (claimed here, under the same lock).
create function public.agendar_exclusao(p_auth_user_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_usuario public.empresa_usuarios;
  v_escopo text;
  v_sol public.solicitacoes_titulares;
  v_email public.emails_saida;
  v_destino text;
  v_empresa text;
  v_data text;
  v_enviar boolean := false;
begin
  v_usuario := public.exclusao_usuario(p_auth_user_id);
  v_escopo := case when upper(v_usuario.perfil) = 'ADMIN' then 'EMPRESA' else 'CONTA' end;
  perform pg_advisory_xact_lock(hashtext('exclusao:' || v_usuario.empresa_id::text));

  select s.* into v_sol from public.solicitacoes_titulares s
  where s.tipo = 'EXCLUSAO' and s.exclusao_escopo = v_escopo
    and s.exclusao_cancelada_em is null and s.exclusao_processada_em is null
    and s.status not in ('CONCLUIDA', 'RECUSADA')
    and s.empresa_id = v_usuario.empresa_id
    and (v_escopo = 'EMPRESA' or s.solicitante_auth_user_id = p_auth_user_id);
  if not found then
    insert into public.solicitacoes_titulares (empresa_id, solicitante_auth_user_id, solicitante_empresa_usuario_id,
                                               tipo, descricao, exclusao_escopo, exclusao_agendada_em)
    values (v_usuario.empresa_id, p_auth_user_id, v_usuario.id, 'EXCLUSAO',
            case v_escopo when 'EMPRESA' then 'Encerramento da empresa e exclusão de todos os seus dados.'
                          else 'Exclusão da minha conta e dos meus dados pessoais.' end,
            v_escopo, now() + interval '7 days')
    returning * into v_sol;

    select u.email into v_destino from auth.users u where u.id = p_auth_user_id;
    select coalesce(nullif(e.nome_fantasia, ''), e.razao_social, '') into v_empresa
    from public.empresas e where e.id = v_usuario.empresa_id;
    v_data := to_char(v_sol.exclusao_agendada_em at time zone public.fuso_horario_local(), 'DD/MM/YYYY HH24:MI');
    if coalesce(v_destino, '') <> '' then
      insert into public.emails_saida (empresa_id, solicitacao_id, destinatario, assunto, texto)
      values (v_usuario.empresa_id, v_sol.id, v_destino,
              case v_escopo when 'EMPRESA' then 'Encerramento da empresa programado' else 'Exclusão da conta programada' end,
              'Olá, ' || v_usuario.nome || E'.\n\n'
              || case v_escopo
                   when 'EMPRESA' then 'Recebemos o pedido de encerramento da empresa ' || v_empresa
                     || ' no Morvek. Em ' || v_data || ', a empresa, seus usuários, documentos e arquivos serão excluídos.'
                   else 'Recebemos o pedido de exclusão da sua conta no Morvek. Em ' || v_data
                     || ', seu login e seus dados pessoais serão removidos.'
                 end
              || E'\n\nProtocolo: ' || v_sol.protocolo
              || E'\n\nSe não foi você, ou se mudou de ideia, cancele o pedido na Central de Privacidade do aplicativo antes dessa data.');
    end if;
  end if;

  select m.* into v_email from public.emails_saida m where m.solicitacao_id = v_sol.id for update;
  if found and v_email.enviado_em is null
     and (v_email.tentativa_em is null or v_email.tentativa_em < now() - interval '2 minutes') then
    update public.emails_saida set tentativa_em = now(), tentativas = tentativas + 1 where id = v_email.id;
    v_enviar := true;
  end if;

  return jsonb_build_object(
    'solicitacao_id', v_sol.id,
    'protocolo', v_sol.protocolo,
    'exclusao_escopo', v_sol.exclusao_escopo,
    'exclusao_agendada_em', v_sol.exclusao_agendada_em,
    'email_enviado', v_email.enviado_em is not null,
    'email', case when v_enviar then jsonb_build_object(
      'id', v_email.id, 'to', v_email.destinatario, 'subject', v_email.assunto, 'text', v_email.texto) end);
end
$$;

-- What the relay answered for a claimed message.
create function public.registrar_envio_email(p_email_id uuid, p_enviado boolean, p_erro text) returns void
language sql volatile security definer set search_path = '' as $$
  update public.emails_saida
  set enviado_em = case when p_enviado then now() end,
      erro = case when p_enviado then null else left(p_erro, 500) end,
      tentativa_em = case when p_enviado then tentativa_em end
  where id = p_email_id and enviado_em is null
$$;

-- Cancels a pending deletion: the caller's own, or the company's closure for an administrator of that company.
-- Anyone else's answers as not found. Once due it can no longer be cancelled (the job may be running it).
-- Cancelling again what the caller already cancelled answers as done.
create function public.cancelar_exclusao(p_auth_user_id uuid, p_solicitacao_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_usuario public.empresa_usuarios;
  v_sol public.solicitacoes_titulares;
begin
  v_usuario := public.exclusao_usuario(p_auth_user_id);
  select s.* into v_sol from public.solicitacoes_titulares s
  where s.id = p_solicitacao_id and s.empresa_id = v_usuario.empresa_id and s.exclusao_escopo is not null
    and (s.solicitante_auth_user_id = p_auth_user_id
         or (s.exclusao_escopo = 'EMPRESA' and upper(v_usuario.perfil) = 'ADMIN'))
  for update;
  if not found or v_sol.exclusao_processada_em is not null
     or (v_sol.exclusao_cancelada_em is null and v_sol.status in ('CONCLUIDA', 'RECUSADA')) then
    raise exception 'Solicitação de exclusão não encontrada.' using errcode = 'P0002';
  end if;
  if v_sol.exclusao_cancelada_em is null then
    if v_sol.exclusao_agendada_em <= now() then
      raise exception 'O prazo para cancelar esta exclusão terminou.' using errcode = 'P0001';
    end if;
    update public.solicitacoes_titulares set exclusao_cancelada_em = now() where id = v_sol.id;
  end if;
  return jsonb_build_object('solicitacao_id', v_sol.id);
end
$$;

-- Deletions due now, oldest first, a bounded batch, with the logins each one removes.
create function public.exclusoes_devidas(p_limite integer) returns table (
  id uuid, exclusao_escopo text, empresa_id uuid, logins uuid[])
language sql stable security definer set search_path = '' as $$
  select s.id, s.exclusao_escopo, s.empresa_id,
         case s.exclusao_escopo
           when 'EMPRESA' then array(select eu.auth_user_id from public.empresa_usuarios eu
                                     where eu.empresa_id = s.empresa_id and eu.auth_user_id is not null)
           else array_remove(array[s.solicitante_auth_user_id], null) end
  from public.solicitacoes_titulares s
  where s.exclusao_agendada_em <= now() and s.exclusao_cancelada_em is null and s.exclusao_processada_em is null
    and s.status not in ('CONCLUIDA', 'RECUSADA')
  order by s.exclusao_agendada_em
  limit least(greatest(p_limite, 1), 100)
$$;

-- The storage objects of a company (every bucket keeps a company's files under "<empresa_id>/").
create function public.objetos_da_empresa(p_empresa_id uuid) returns table (bucket_id text, name text)
language sql stable security definer set search_path = '' as $$
  select o.bucket_id, o.name from storage.objects o
  where starts_with(o.name, p_empresa_id::text || '/')
  order by o.bucket_id, o.name
$$;

-- A deletion of the given scope that is due and not yet carried out, locked for this transaction; all nulls
-- when there is none.
create function public.exclusao_devida(p_solicitacao_id uuid, p_escopo text) returns public.solicitacoes_titulares
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_sol public.solicitacoes_titulares;
begin
  select s.* into v_sol from public.solicitacoes_titulares s
  where s.id = p_solicitacao_id and s.exclusao_escopo = p_escopo and s.exclusao_agendada_em <= now()
    and s.exclusao_cancelada_em is null and s.exclusao_processada_em is null
    and s.status not in ('CONCLUIDA', 'RECUSADA')
  for update;
  return v_sol;
end
$$;

-- Carries out an account deletion that is due, once: the company-user row is anonymised and inactive, its
-- private notes go, the operational records stay. (The login itself is removed by the caller through the auth
-- API first.) True when this call did it.
create function public.concluir_exclusao_conta(p_solicitacao_id uuid) returns boolean
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_sol public.solicitacoes_titulares;
begin
  v_sol := public.exclusao_devida(p_solicitacao_id, 'CONTA');
  if v_sol.id is null then
    return false;
  end if;
  if v_sol.solicitante_empresa_usuario_id is not null then
    delete from public.anotacoes a
    where a.autor_id = v_sol.solicitante_empresa_usuario_id and not a.compartilhada;
    update public.empresa_usuarios
    set nome = 'USUÁRIO EXCLUÍDO', email = 'excluido-' || id::text || '@invalido.local', telefone = null,
        auth_user_id = null, ativo = false, status = 'INATIVO'
    where id = v_sol.solicitante_empresa_usuario_id;
  end if;
  update public.solicitacoes_titulares
  set exclusao_processada_em = now(), status = 'CONCLUIDA', respondida_em = now(),
      solicitante_auth_user_id = null
  where id = v_sol.id;
  return true;
end
$$;

-- Carries out a company closure that is due, once: the company row goes and every company table with it
-- (its storage objects and its users' logins are removed by the caller first). True when this call did it.
create function public.concluir_exclusao_empresa(p_solicitacao_id uuid) returns boolean
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_sol public.solicitacoes_titulares;
begin
  v_sol := public.exclusao_devida(p_solicitacao_id, 'EMPRESA');
  if v_sol.id is null then
    return false;
  end if;
  delete from public.empresas where id = v_sol.empresa_id;
  return true;
end
$$;

revoke all on function public.exclusao_usuario(uuid), public.exclusao_devida(uuid, text), public.agendar_exclusao(uuid),
  public.registrar_envio_email(uuid, boolean, text), public.cancelar_exclusao(uuid, uuid),
  public.exclusoes_devidas(integer), public.objetos_da_empresa(uuid), public.concluir_exclusao_conta(uuid),
  public.concluir_exclusao_empresa(uuid)
  from public, anon, authenticated, service_role;
grant execute on function public.agendar_exclusao(uuid), public.registrar_envio_email(uuid, boolean, text),
  public.cancelar_exclusao(uuid, uuid), public.exclusoes_devidas(integer), public.objetos_da_empresa(uuid),
  public.concluir_exclusao_conta(uuid), public.concluir_exclusao_empresa(uuid)
  to service_role;

-- The hourly job: when a deletion has fallen due, queues one call of processar-exclusoes (none while one
-- is still waiting to be sent).
create function jobs.processar_exclusoes() returns integer
language plpgsql volatile security definer set search_path = '' as $$
begin
  if not exists (select 1 from public.solicitacoes_titulares s
                 where s.exclusao_agendada_em <= now() and s.exclusao_cancelada_em is null
                   and s.exclusao_processada_em is null and s.status not in ('CONCLUIDA', 'RECUSADA'))
     or exists (select 1 from jobs.http_queue q where q.funcao = 'processar-exclusoes' and q.concluido_em is null) then
    return 0;
  end if;
  perform jobs.chamar_funcao('processar-exclusoes', '{}'::jsonb);
  return 1;
end
$$;
revoke all on function jobs.processar_exclusoes() from public, anon, authenticated, service_role;
