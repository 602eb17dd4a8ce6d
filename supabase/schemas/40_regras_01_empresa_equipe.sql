-- empresa equipe: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER "A_empresa_excluir_dependentes" AFTER DELETE ON public.empresas FOR EACH ROW EXECUTE FUNCTION public.empresa_excluir_dependentes();

CREATE TRIGGER empresa_usuario_permissoes_mesma_empresa BEFORE INSERT OR UPDATE ON public.empresa_usuario_permissoes FOR EACH ROW EXECUTE FUNCTION public.permissoes_usuario_mesma_empresa();

CREATE TRIGGER empresa_usuarios_marcar_troca_senha BEFORE INSERT OR UPDATE ON public.empresa_usuarios FOR EACH ROW EXECUTE FUNCTION public.empresa_usuarios_marcar_troca_senha();

CREATE TRIGGER empresa_usuarios_proteger BEFORE INSERT OR UPDATE ON public.empresa_usuarios FOR EACH ROW EXECUTE FUNCTION public.empresa_usuarios_proteger();

CREATE TRIGGER empresa_usuarios_regras_equipe BEFORE INSERT OR DELETE OR UPDATE ON public.empresa_usuarios FOR EACH ROW EXECUTE FUNCTION public.empresa_usuarios_regras_equipe();

CREATE TRIGGER empresas_logo_do_projeto BEFORE INSERT OR UPDATE OF logo_url ON public.empresas FOR EACH ROW EXECUTE FUNCTION public.empresas_logo_do_projeto();

CREATE TRIGGER empresas_proteger BEFORE UPDATE ON public.empresas FOR EACH ROW EXECUTE FUNCTION public.empresas_proteger();

CREATE TRIGGER empresas_updated_at BEFORE UPDATE ON public.empresas FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER solicitacoes_senha_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.solicitacoes_senha_funcionario FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('empresa_usuario_id', 'empresa_usuarios');

ALTER TABLE ONLY public.empresa_onboarding
    ADD CONSTRAINT empresa_onboarding_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.empresa_usuario_permissoes
    ADD CONSTRAINT empresa_usuario_permissoes_empresa_usuario_id_fkey FOREIGN KEY (empresa_usuario_id) REFERENCES public.empresa_usuarios(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.empresa_usuarios
    ADD CONSTRAINT empresa_usuarios_auth_user_id_fkey FOREIGN KEY (auth_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.empresa_usuarios
    ADD CONSTRAINT empresa_usuarios_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.plataforma_usuarios
    ADD CONSTRAINT plataforma_usuarios_auth_user_id_fkey FOREIGN KEY (auth_user_id) REFERENCES auth.users(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.solicitacoes_senha_funcionario
    ADD CONSTRAINT solicitacoes_senha_funcionario_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.solicitacoes_senha_funcionario
    ADD CONSTRAINT solicitacoes_senha_funcionario_empresa_usuario_id_fkey FOREIGN KEY (empresa_usuario_id) REFERENCES public.empresa_usuarios(id) ON DELETE CASCADE;

CREATE POLICY empresa_onboarding_delete ON public.empresa_onboarding FOR DELETE TO authenticated USING (( SELECT public.is_plataforma() AS is_plataforma));

CREATE POLICY empresa_onboarding_insert ON public.empresa_onboarding FOR INSERT TO authenticated WITH CHECK ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresa_onboarding_select ON public.empresa_onboarding FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresa_onboarding_update ON public.empresa_onboarding FOR UPDATE TO authenticated USING ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma))) WITH CHECK ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresa_usuario_permissoes_delete ON public.empresa_usuario_permissoes FOR DELETE TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.empresa_usuarios eu
  WHERE ((eu.id = empresa_usuario_permissoes.empresa_usuario_id) AND (eu.auth_user_id IS DISTINCT FROM ( SELECT auth.uid() AS uid)) AND (((eu.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma))))));

CREATE POLICY empresa_usuario_permissoes_insert ON public.empresa_usuario_permissoes FOR INSERT TO authenticated WITH CHECK ((EXISTS ( SELECT 1
   FROM public.empresa_usuarios eu
  WHERE ((eu.id = empresa_usuario_permissoes.empresa_usuario_id) AND (eu.auth_user_id IS DISTINCT FROM ( SELECT auth.uid() AS uid)) AND (((eu.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma))))));

CREATE POLICY empresa_usuario_permissoes_select ON public.empresa_usuario_permissoes FOR SELECT TO authenticated USING ((( SELECT public.is_plataforma() AS is_plataforma) OR (EXISTS ( SELECT 1
   FROM public.empresa_usuarios eu
  WHERE ((eu.id = empresa_usuario_permissoes.empresa_usuario_id) AND (eu.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ((eu.auth_user_id = ( SELECT auth.uid() AS uid)) OR ( SELECT public.has_permissao('funcionarios'::text) AS has_permissao)))))));

CREATE POLICY empresa_usuario_permissoes_update ON public.empresa_usuario_permissoes FOR UPDATE TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.empresa_usuarios eu
  WHERE ((eu.id = empresa_usuario_permissoes.empresa_usuario_id) AND (eu.auth_user_id IS DISTINCT FROM ( SELECT auth.uid() AS uid)) AND (((eu.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)))))) WITH CHECK ((EXISTS ( SELECT 1
   FROM public.empresa_usuarios eu
  WHERE ((eu.id = empresa_usuario_permissoes.empresa_usuario_id) AND (eu.auth_user_id IS DISTINCT FROM ( SELECT auth.uid() AS uid)) AND (((eu.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma))))));

CREATE POLICY empresa_usuarios_delete ON public.empresa_usuarios FOR DELETE TO authenticated USING ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa) AND (auth_user_id IS DISTINCT FROM ( SELECT auth.uid() AS uid))) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresa_usuarios_insert ON public.empresa_usuarios FOR INSERT TO authenticated WITH CHECK ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresa_usuarios_select ON public.empresa_usuarios FOR SELECT TO authenticated USING (((auth_user_id = ( SELECT auth.uid() AS uid)) OR (empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresa_usuarios_update ON public.empresa_usuarios FOR UPDATE TO authenticated USING ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma))) WITH CHECK ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresas_delete ON public.empresas FOR DELETE TO authenticated USING (( SELECT public.is_plataforma() AS is_plataforma));

CREATE POLICY empresas_insert ON public.empresas FOR INSERT TO authenticated WITH CHECK (( SELECT public.is_plataforma() AS is_plataforma));

CREATE POLICY empresas_select ON public.empresas FOR SELECT TO authenticated USING (((id = ( SELECT public.current_empresa_id() AS current_empresa_id)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY empresas_update ON public.empresas FOR UPDATE TO authenticated USING ((((id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('empresa'::text) AS has_permissao)) OR ( SELECT public.is_plataforma() AS is_plataforma))) WITH CHECK ((((id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('empresa'::text) AS has_permissao)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY plataforma_usuarios_select ON public.plataforma_usuarios FOR SELECT TO authenticated USING (((auth_user_id = ( SELECT auth.uid() AS uid)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY solicitacoes_acesso_select ON public.solicitacoes_acesso FOR SELECT TO authenticated USING (( SELECT public.is_plataforma() AS is_plataforma));

CREATE POLICY solicitacoes_acesso_update ON public.solicitacoes_acesso FOR UPDATE TO authenticated USING (( SELECT public.is_plataforma() AS is_plataforma)) WITH CHECK (( SELECT public.is_plataforma() AS is_plataforma));

CREATE POLICY solicitacoes_senha_select ON public.solicitacoes_senha_funcionario FOR SELECT TO authenticated USING ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

CREATE POLICY solicitacoes_senha_update ON public.solicitacoes_senha_funcionario FOR UPDATE TO authenticated USING ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma))) WITH CHECK ((((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)) OR ( SELECT public.is_plataforma() AS is_plataforma)));

REVOKE ALL ON FUNCTION public.concluir_troca_senha_inicial() FROM PUBLIC;
GRANT ALL ON FUNCTION public.concluir_troca_senha_inicial() TO authenticated;
GRANT ALL ON FUNCTION public.concluir_troca_senha_inicial() TO service_role;

REVOKE ALL ON FUNCTION public.current_empresa_id() FROM PUBLIC;
GRANT ALL ON FUNCTION public.current_empresa_id() TO authenticated;
GRANT ALL ON FUNCTION public.current_empresa_id() TO service_role;

REVOKE ALL ON FUNCTION public.current_empresa_usuario_id() FROM PUBLIC;
GRANT ALL ON FUNCTION public.current_empresa_usuario_id() TO authenticated;
GRANT ALL ON FUNCTION public.current_empresa_usuario_id() TO service_role;

REVOKE ALL ON FUNCTION public.empresa_com_permissao(p_empresa_id uuid, p_chave text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.empresa_excluir_dependentes() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.empresa_usuarios_marcar_troca_senha() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.empresa_usuarios_proteger() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.empresa_usuarios_regras_equipe() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.empresas_logo_do_projeto() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.empresas_proteger() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.equipe_admin_ativo(p_perfil text, p_ativo boolean, p_status text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.equipe_admin_ativo(p_perfil text, p_ativo boolean, p_status text) TO authenticated;
GRANT ALL ON FUNCTION public.equipe_admin_ativo(p_perfil text, p_ativo boolean, p_status text) TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_usuarios TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_usuarios TO service_role;

REVOKE ALL ON FUNCTION public.has_permissao(chave text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.has_permissao(chave text) TO authenticated;
GRANT ALL ON FUNCTION public.has_permissao(chave text) TO service_role;

REVOKE ALL ON FUNCTION public.is_admin_empresa() FROM PUBLIC;
GRANT ALL ON FUNCTION public.is_admin_empresa() TO authenticated;
GRANT ALL ON FUNCTION public.is_admin_empresa() TO service_role;

REVOKE ALL ON FUNCTION public.is_plataforma() FROM PUBLIC;
GRANT ALL ON FUNCTION public.is_plataforma() TO authenticated;
GRANT ALL ON FUNCTION public.is_plataforma() TO service_role;

REVOKE ALL ON FUNCTION public.marcar_troca_senha_obrigatoria(p_empresa_usuario_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.marcar_troca_senha_obrigatoria(p_empresa_usuario_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.mesclar_campos_formulario(p_campos jsonb, p_updated_at timestamp without time zone, p_preservar_existentes boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.mesclar_campos_formulario(p_campos jsonb, p_updated_at timestamp without time zone, p_preservar_existentes boolean) TO authenticated;
GRANT ALL ON FUNCTION public.mesclar_campos_formulario(p_campos jsonb, p_updated_at timestamp without time zone, p_preservar_existentes boolean) TO service_role;

REVOKE ALL ON FUNCTION public.perfil_do_cargo(p_cargo text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.perfil_do_cargo(p_cargo text) TO authenticated;
GRANT ALL ON FUNCTION public.perfil_do_cargo(p_cargo text) TO service_role;

REVOKE ALL ON FUNCTION public.permissoes_usuario_mesma_empresa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) TO authenticated;
GRANT ALL ON FUNCTION public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) TO service_role;

REVOKE ALL ON FUNCTION public.referencias_inseridas_mesma_empresa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.referencias_mesma_empresa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.registrar_solicitacao_acesso(p_nome text, p_empresa text, p_telefone text, p_email text, p_canal_senha text, p_tipo_solicitacao text, p_origem text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.registrar_solicitacao_acesso(p_nome text, p_empresa text, p_telefone text, p_email text, p_canal_senha text, p_tipo_solicitacao text, p_origem text) TO service_role;

REVOKE ALL ON FUNCTION public.registrar_solicitacao_senha(p_email text, p_origem text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.registrar_solicitacao_senha(p_email text, p_origem text) TO service_role;

REVOKE ALL ON FUNCTION public.registrar_troca_senha() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.substituir_permissoes_usuario(p_usuario_id uuid, p_chaves text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.substituir_permissoes_usuario(p_usuario_id uuid, p_chaves text[]) TO authenticated;
GRANT ALL ON FUNCTION public.substituir_permissoes_usuario(p_usuario_id uuid, p_chaves text[]) TO service_role;

REVOKE ALL ON FUNCTION public.url_projeto() FROM PUBLIC;
GRANT ALL ON FUNCTION public.url_projeto() TO authenticated;
GRANT ALL ON FUNCTION public.url_projeto() TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_onboarding TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_onboarding TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_usuario_permissoes TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_usuario_permissoes TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresas TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresas TO service_role;

GRANT SELECT ON TABLE public.plataforma_usuarios TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.plataforma_usuarios TO service_role;

GRANT SELECT ON TABLE public.solicitacoes_acesso TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.solicitacoes_acesso TO service_role;

GRANT UPDATE(status) ON TABLE public.solicitacoes_acesso TO authenticated;

GRANT SELECT ON TABLE public.solicitacoes_senha_funcionario TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.solicitacoes_senha_funcionario TO service_role;

GRANT UPDATE(status) ON TABLE public.solicitacoes_senha_funcionario TO authenticated;
