-- Every table and function so far gets exactly the grants its policies and callers need: hosted projects give
-- objects created in public no grants, so nothing may rely on defaults. Row-level security still decides the
-- rows; these decide which statements a role may try at all. anon reads only what a screen shows before
-- sign-in (the installer channel); the edge functions act as service_role, which gets plain DML everywhere.

revoke all on
  public.empresas, public.empresa_usuarios, public.plataforma_usuarios, public.empresa_usuario_permissoes,
  public.empresa_onboarding, public.clientes, public.agendamentos, public.agendamento_lembretes,
  public.notificacoes_usuarios, public.app_updates, public.solicitacoes_acesso,
  public.solicitacoes_senha_funcionario, public.empresa_documento_config, public.empresa_os_config,
  public.fotos_operacao
  from public, anon, authenticated, service_role;

grant select, insert, update, delete on
  public.empresas, public.empresa_usuarios, public.empresa_usuario_permissoes, public.empresa_onboarding,
  public.clientes, public.agendamentos, public.agendamento_lembretes, public.fotos_operacao
  to authenticated;
-- Platform operators are managed outside the API.
grant select on public.plataforma_usuarios to authenticated;
-- Rows are created by the backend; users only flip the read flag of their own.
grant select on public.notificacoes_usuarios to authenticated;
grant update (lida, lida_em) on public.notificacoes_usuarios to authenticated;
-- The update check runs before sign-in too.
grant select on public.app_updates to anon, authenticated;
-- Requests are written by the edge functions; platform operators and administrators settle them.
grant select, update on public.solicitacoes_acesso, public.solicitacoes_senha_funcionario to authenticated;
grant select, insert, update on public.empresa_documento_config to authenticated;
-- Changed only through mesclar_campos_formulario.
grant select on public.empresa_os_config to authenticated;

grant select, insert, update, delete on
  public.empresas, public.empresa_usuarios, public.plataforma_usuarios, public.empresa_usuario_permissoes,
  public.empresa_onboarding, public.clientes, public.agendamentos, public.agendamento_lembretes,
  public.notificacoes_usuarios, public.app_updates, public.solicitacoes_acesso,
  public.solicitacoes_senha_funcionario, public.empresa_documento_config, public.empresa_os_config,
  public.fotos_operacao
  to service_role;

-- Functions: PostgreSQL lets PUBLIC execute a new function; none of ours is for anon.
revoke all on function
  public.current_empresa_usuario_id(), public.current_empresa_id(), public.is_plataforma(),
  public.is_admin_empresa(), public.has_permissao(text), public.ve_agenda_de_todos(),
  public.pode_editar_fotos_operacao(text), public.fuso_horario_local(), public.hoje_local(),
  public.concluir_troca_senha_inicial(), public.substituir_permissoes_usuario(uuid, text[]),
  public.mesclar_campos_formulario(jsonb, timestamp, boolean),
  public.registrar_solicitacao_acesso(text, text, text, text, text, text), public.registrar_solicitacao_senha(text),
  public.empresa_usuarios_proteger(), public.tocar_updated_at(), public.agenda_mesma_empresa()
  from public, anon, authenticated, service_role;

-- Helpers the policies call, and the RPCs the application calls.
grant execute on function
  public.current_empresa_usuario_id(), public.current_empresa_id(), public.is_plataforma(),
  public.is_admin_empresa(), public.has_permissao(text), public.ve_agenda_de_todos(),
  public.pode_editar_fotos_operacao(text), public.fuso_horario_local(), public.hoje_local(),
  public.concluir_troca_senha_inicial(), public.substituir_permissoes_usuario(uuid, text[]),
  public.mesclar_campos_formulario(jsonb, timestamp, boolean)
  to authenticated, service_role;
-- Called by the edge functions that take requests before sign-in.
grant execute on function
  public.registrar_solicitacao_acesso(text, text, text, text, text, text), public.registrar_solicitacao_senha(text)
  to service_role;
-- Trigger functions run without an execute grant: nobody calls them.
