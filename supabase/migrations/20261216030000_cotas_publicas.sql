-- The two requests made before anyone signs in are counted per e-mail, per company and per source address
-- instead of by one counter for everyone: a flood of made-up requests from one address stops that address
-- only. The address is kept as a hash, for the hour the counts look back.
alter table public.solicitacoes_acesso add column origem_hash text;
alter table public.solicitacoes_senha_funcionario add column origem_hash text;
create index solicitacoes_acesso_origem_idx on public.solicitacoes_acesso (origem_hash, created_at);
create index solicitacoes_senha_origem_idx on public.solicitacoes_senha_funcionario (origem_hash, created_at);

-- Nobody signed in writes anything but the status of these rows.
revoke update on public.solicitacoes_acesso, public.solicitacoes_senha_funcionario from authenticated;
grant update (status) on public.solicitacoes_acesso, public.solicitacoes_senha_funcionario to authenticated;

create function public.hash_origem(p_origem text) returns text
language sql immutable set search_path = '' as $$
  select encode(sha256(convert_to(coalesce(btrim(p_origem), ''), 'UTF8')), 'hex')
$$;
revoke execute on function public.hash_origem(text) from public, anon, authenticated;
grant execute on function public.hash_origem(text) to service_role;

drop function public.registrar_solicitacao_acesso(text, text, text, text, text, text);
drop function public.registrar_solicitacao_senha(text);

-- Records an access request unless its e-mail or its source address asked too often lately.
-- Answers 'ok' or 'limite'.
create function public.registrar_solicitacao_acesso(
  p_nome text, p_empresa text, p_telefone text, p_email text, p_canal_senha text, p_tipo_solicitacao text,
  p_origem text)
returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(p_email));
  v_origem text := public.hash_origem(p_origem);
begin
  -- One request per e-mail and per address at a time, so two at once cannot both slip under a limit.
  perform pg_advisory_xact_lock(hashtext('solicitacoes_acesso:' || v_email));
  perform pg_advisory_xact_lock(hashtext('solicitacoes_acesso:' || v_origem));
  if (select count(*) from public.solicitacoes_acesso
      where email = v_email and created_at > now() - interval '1 hour') >= 3
     or (select count(*) from public.solicitacoes_acesso
         where origem_hash = v_origem and created_at > now() - interval '1 hour') >= 30 then
    return 'limite';
  end if;
  insert into public.solicitacoes_acesso (nome, empresa, telefone, email, canal_senha, tipo_solicitacao, origem_hash)
  values (btrim(p_nome), btrim(p_empresa), btrim(p_telefone), v_email, p_canal_senha, p_tipo_solicitacao, v_origem);
  return 'ok';
end
$$;

-- Records an employee's password request for the administrators and tells them in their bell. Answers
-- 'limite' when the source address asked too often lately, 'ok' otherwise: a request over the limits of its
-- e-mail (the administrators have it already) or of its company is dropped with the same answer, so the
-- caller learns nothing about the e-mail.
create function public.registrar_solicitacao_senha(p_email text, p_origem text)
returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(p_email));
  v_origem text := public.hash_origem(p_origem);
  v_usuario public.empresa_usuarios;
  v_solicitacao uuid;
begin
  perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario:' || v_origem));
  if (select count(*) from public.solicitacoes_senha_funcionario
      where origem_hash = v_origem and created_at > now() - interval '1 hour') >= 30 then
    return 'limite';
  end if;
  perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario:' || v_email));
  if (select count(*) from public.solicitacoes_senha_funcionario
      where email = v_email and created_at > now() - interval '1 hour') >= 3 then
    return 'ok';
  end if;
  select * into v_usuario from public.empresa_usuarios
  where lower(email) = v_email and ativo and upper(perfil) <> 'ADMIN'
  order by created_at limit 1;
  if v_usuario.id is not null then
    perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario:' || v_usuario.empresa_id::text));
    if (select count(*) from public.solicitacoes_senha_funcionario
        where empresa_id = v_usuario.empresa_id and created_at > now() - interval '1 hour') >= 50 then
      return 'ok';
    end if;
  end if;
  insert into public.solicitacoes_senha_funcionario (email, empresa_id, empresa_usuario_id, origem_hash)
  values (v_email, v_usuario.empresa_id, v_usuario.id, v_origem)
  returning id into v_solicitacao;
  if v_usuario.id is not null then
    insert into public.notificacoes_usuarios
      (empresa_id, destinatario_id, tipo, titulo, mensagem, referencia_tipo, referencia_id, dados)
    select v_usuario.empresa_id, adm.id, 'SOLICITACAO_SENHA', 'Pedido de nova senha',
           coalesce(nullif(btrim(v_usuario.nome), ''), v_email) || ' (' || v_email
             || ') pediu uma nova senha de acesso.',
           'solicitacoes_senha_funcionario', v_solicitacao::text,
           jsonb_build_object('empresa_usuario_id', v_usuario.id, 'email', v_email)
    from public.empresa_usuarios adm
    where adm.empresa_id = v_usuario.empresa_id and adm.ativo and upper(adm.perfil) = 'ADMIN';
  end if;
  return 'ok';
end
$$;

revoke execute on function public.registrar_solicitacao_acesso(text, text, text, text, text, text, text)
  from public, anon, authenticated;
revoke execute on function public.registrar_solicitacao_senha(text, text) from public, anon, authenticated;
grant execute on function public.registrar_solicitacao_acesso(text, text, text, text, text, text, text)
  to service_role;
grant execute on function public.registrar_solicitacao_senha(text, text) to service_role;
