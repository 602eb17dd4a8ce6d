-- Funcoes de privacidade. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.aceites_documentos_legais_carimbar() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  new.aceito_em := now();
  return new;
end
$$;

CREATE FUNCTION public.agendar_exclusao(p_auth_user_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.cancelar_exclusao(p_auth_user_id uuid, p_solicitacao_id uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
  if not found or v_sol.exclusao_processada_em is not null then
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

CREATE FUNCTION public.concluir_exclusao_conta(p_solicitacao_id uuid) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_sol public.solicitacoes_titulares;
  v_usuario public.empresa_usuarios;
  v_login uuid;
begin
  -- Locks in the team rules' order (the person's row, then the administrators' lock), so a demotion running at
  -- the same time waits for this deletion or is seen by it, never crosses it.
  select eu.* into v_usuario from public.empresa_usuarios eu
  where eu.id = (select s.solicitante_empresa_usuario_id from public.solicitacoes_titulares s
                 where s.id = p_solicitacao_id)
  for update;
  v_sol := public.exclusao_devida(p_solicitacao_id, 'CONTA');
  if v_sol.id is null then
    return false;
  end if;
  perform pg_advisory_xact_lock(hashtextextended('equipe_admins:' || v_sol.empresa_id::text, 0));
  select eu.* into v_usuario from public.empresa_usuarios eu where eu.id = v_sol.solicitante_empresa_usuario_id;
  if found and upper(v_usuario.perfil) = 'ADMIN' and not public.exclusao_outro_admin(v_sol.empresa_id, v_usuario.id) then
    perform public.exclusao_recusar(v_sol.id,
      'A exclusão da conta não foi feita: a empresa ficaria sem outro administrador ativo. Defina outro '
      || 'administrador e peça a exclusão novamente.');
    return false;
  end if;
  v_login := v_sol.solicitante_auth_user_id;
  if v_usuario.id is not null then
    v_login := coalesce(public.exclusao_dados_pessoais(v_usuario.id), v_login);
  end if;
  if v_login is not null then
    insert into public.exclusao_remocoes (tipo, alvo) values ('LOGIN', v_login) on conflict do nothing;
  end if;
  update public.solicitacoes_titulares
  set exclusao_processada_em = now(), status = 'CONCLUIDA', respondida_em = now(), resposta = null,
      responsavel_auth_user_id = null, solicitante_auth_user_id = null
  where id = v_sol.id;
  return true;
end
$$;

CREATE FUNCTION public.concluir_exclusao_empresa(p_solicitacao_id uuid) RETURNS boolean
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_sol public.solicitacoes_titulares;
begin
  v_sol := public.exclusao_devida(p_solicitacao_id, 'EMPRESA');
  if v_sol.id is null then
    return false;
  end if;
  if not exists (select 1 from public.empresa_usuarios eu
                 where eu.id = v_sol.solicitante_empresa_usuario_id and eu.empresa_id = v_sol.empresa_id
                   and eu.auth_user_id is not null and public.equipe_admin_ativo(eu.perfil, eu.ativo, eu.status)) then
    perform public.exclusao_recusar(v_sol.id,
      'O encerramento da empresa não foi feito: quem o pediu não é mais administrador ativo da empresa.');
    return false;
  end if;
  insert into public.exclusao_remocoes (tipo, alvo)
  select 'LOGIN', eu.auth_user_id from public.empresa_usuarios eu
  where eu.empresa_id = v_sol.empresa_id and eu.auth_user_id is not null
  on conflict do nothing;
  insert into public.exclusao_remocoes (tipo, alvo) values ('ARQUIVOS', v_sol.empresa_id) on conflict do nothing;
  delete from public.solicitacoes_acesso a
  where lower(btrim(a.email)) in (select lower(btrim(eu.email)) from public.empresa_usuarios eu
                                  where eu.empresa_id = v_sol.empresa_id
                                  union
                                  select lower(btrim(u.email)) from public.empresa_usuarios eu
                                  join auth.users u on u.id = eu.auth_user_id
                                  where eu.empresa_id = v_sol.empresa_id);
  delete from public.empresas where id = v_sol.empresa_id;
  return true;
end
$$;

CREATE FUNCTION public.concluir_remocao(p_id bigint) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  delete from public.exclusao_remocoes where id = p_id
$$;

CREATE FUNCTION public.exclusao_dados_pessoais(p_empresa_usuario_id uuid) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v public.empresa_usuarios;
  v_emails text[];
  v_termos text[];
  v_telefone text;
begin
  select eu.* into v from public.empresa_usuarios eu where eu.id = p_empresa_usuario_id for update;
  if not found then
    return null;
  end if;
  v_emails := array_remove(array[lower(btrim(v.email)),
                                 (select lower(btrim(u.email)) from auth.users u where u.id = v.auth_user_id)], null);
  v_emails := array(select distinct e from unnest(v_emails) e where e <> '');
  v_telefone := nullif(btrim(coalesce(v.telefone, '')), '');
  -- Short names and phone fragments would match unrelated words; the e-mail always counts.
  v_termos := v_emails
              || case when length(btrim(v.nome)) >= 5 then array[lower(btrim(v.nome))] else '{}'::text[] end
              || case when length(v_telefone) >= 8 then array[lower(v_telefone)] else '{}'::text[] end;

  delete from public.anotacoes a where a.autor_id = v.id and not a.compartilhada;

  delete from public.emails_saida m
  where lower(btrim(m.destinatario)) = any (v_emails)
     or m.solicitacao_id in (select s.id from public.solicitacoes_titulares s
                             where s.solicitante_empresa_usuario_id = v.id
                                or (v.auth_user_id is not null and s.solicitante_auth_user_id = v.auth_user_id))
     or ((m.empresa_id = v.empresa_id or m.empresa_id is null)
         and public.texto_cita(m.assunto || ' ' || m.texto, v_termos));

  delete from public.notificacoes_usuarios n
  where n.destinatario_id = v.id
     or (n.empresa_id = v.empresa_id
         and (n.dados ->> 'empresa_usuario_id' = v.id::text
              or public.texto_cita(concat_ws(' ', n.titulo, n.mensagem, n.dados::text), v_termos)));

  delete from public.solicitacoes_senha_funcionario p
  where p.empresa_usuario_id = v.id or lower(btrim(p.email)) = any (v_emails);
  delete from public.solicitacoes_acesso a where lower(btrim(a.email)) = any (v_emails);

  update public.solicitacoes_titulares s
  set descricao = case when s.exclusao_escopo is not null then s.descricao
                       else 'Solicitação de titular cuja conta foi excluída.' end,
      resposta = null
  where s.solicitante_empresa_usuario_id = v.id
     or (v.auth_user_id is not null and s.solicitante_auth_user_id = v.auth_user_id);

  update public.empresas e
  set responsavel_nome = case when lower(btrim(e.responsavel_nome)) = lower(btrim(v.nome)) then null
                              else e.responsavel_nome end,
      responsavel_telefone = case when btrim(e.responsavel_telefone) = v_telefone then null
                                  else e.responsavel_telefone end,
      email = case when lower(btrim(e.email)) = any (v_emails) then null else e.email end,
      telefone = case when btrim(e.telefone) = v_telefone then null else e.telefone end,
      telefone_empresa = case when btrim(e.telefone_empresa) = v_telefone then null else e.telefone_empresa end,
      celular = case when btrim(e.celular) = v_telefone then null else e.celular end,
      whatsapp = case when btrim(e.whatsapp) = v_telefone then null else e.whatsapp end
  where e.id = v.empresa_id
    and (lower(btrim(e.responsavel_nome)) = lower(btrim(v.nome)) or lower(btrim(e.email)) = any (v_emails)
         or v_telefone in (btrim(e.responsavel_telefone), btrim(e.telefone), btrim(e.telefone_empresa),
                           btrim(e.celular), btrim(e.whatsapp)));

  update public.empresa_usuarios
  set nome = 'USUÁRIO EXCLUÍDO', email = 'excluido-' || id::text || '@invalido.local', telefone = null,
      auth_user_id = null, ativo = false, status = 'INATIVO'
  where id = v.id;
  return v.auth_user_id;
end
$$;

CREATE FUNCTION public.exclusao_outro_admin(p_empresa_id uuid, p_exceto uuid) RETURNS boolean
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select exists (
    select 1 from public.empresa_usuarios eu
    join auth.users u on u.id = eu.auth_user_id
    where eu.empresa_id = p_empresa_id and eu.id is distinct from p_exceto
      and public.equipe_admin_ativo(eu.perfil, eu.ativo, eu.status)
      and (u.banned_until is null or u.banned_until <= now()))
$$;

CREATE FUNCTION public.exclusao_recusar(p_solicitacao_id uuid, p_motivo text) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  update public.solicitacoes_titulares
  set exclusao_cancelada_em = now(), status = 'RECUSADA', resposta = p_motivo, respondida_em = now(),
      responsavel_auth_user_id = null
  where id = p_solicitacao_id
$$;

CREATE FUNCTION public.exclusao_remocoes_devidas(p_limite integer) RETURNS TABLE(id bigint, tipo text, alvo uuid)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select r.id, r.tipo, r.alvo from public.exclusao_remocoes r
  where case r.tipo
          when 'LOGIN' then not exists (select 1 from public.empresa_usuarios eu where eu.auth_user_id = r.alvo)
          else not exists (select 1 from public.empresas e where e.id = r.alvo)
        end
  order by r.id
  limit least(greatest(p_limite, 1), 500)
$$;

CREATE FUNCTION public.exclusoes_devidas(p_limite integer) RETURNS TABLE(id uuid, exclusao_escopo text)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select s.id, s.exclusao_escopo
  from public.solicitacoes_titulares s
  where s.exclusao_agendada_em <= now() and s.exclusao_cancelada_em is null and s.exclusao_processada_em is null
  order by s.exclusao_agendada_em
  limit least(greatest(p_limite, 1), 100)
$$;

CREATE FUNCTION public.objetos_da_empresa(p_empresa_id uuid) RETURNS TABLE(bucket_id text, name text)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select o.bucket_id, o.name from storage.objects o
  where starts_with(o.name, p_empresa_id::text || '/')
    and not exists (select 1 from public.empresas e where e.id = p_empresa_id)
  order by o.bucket_id, o.name
$$;

CREATE FUNCTION public.registrar_envio_email(p_email_id uuid, p_enviado boolean, p_erro text) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  update public.emails_saida
  set enviado_em = case when p_enviado then now() end,
      erro = case when p_enviado then null else left(p_erro, 500) end,
      tentativa_em = case when p_enviado then tentativa_em end
  where id = p_email_id and enviado_em is null
$$;

CREATE FUNCTION public.solicitacoes_titulares_preparar() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.solicitacoes_titulares_resposta_exclusao() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if current_user not in ('anon', 'authenticated') or old.exclusao_escopo is null
     or new.status is not distinct from old.status then
    return new;
  end if;
  if old.exclusao_processada_em is not null or old.exclusao_cancelada_em is not null then
    raise exception 'Esta exclusão já foi encerrada; o status dela não muda mais.' using errcode = '42501';
  end if;
  if new.status = 'CONCLUIDA' then
    raise exception 'A exclusão é concluída pelo sistema na data programada; não é possível marcá-la como concluída.'
      using errcode = '42501';
  end if;
  if new.status = 'RECUSADA' then
    if old.exclusao_escopo <> 'EMPRESA' then
      raise exception 'A exclusão da própria conta é um direito do titular e não pode ser recusada.'
        using errcode = '42501';
    end if;
    new.exclusao_cancelada_em := now();
  end if;
  return new;
end
$$;
