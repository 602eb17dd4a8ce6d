-- An employee's password request now reaches the company's administrators as a notice in their bell,
-- beside the request row they settle. The caller's answer stays the same whether the e-mail exists or not.
create or replace function public.registrar_solicitacao_senha(p_email text)
returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_email text := lower(btrim(p_email));
  v_usuario public.empresa_usuarios;
  v_solicitacao uuid;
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
  values (v_email, v_usuario.empresa_id, v_usuario.id)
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

revoke execute on function public.registrar_solicitacao_senha(text) from public, anon, authenticated;
grant execute on function public.registrar_solicitacao_senha(text) to service_role;
