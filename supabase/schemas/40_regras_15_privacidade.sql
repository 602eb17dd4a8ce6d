-- privacidade: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER aceites_documentos_legais_carimbar BEFORE INSERT ON public.aceites_documentos_legais FOR EACH ROW EXECUTE FUNCTION public.aceites_documentos_legais_carimbar();

CREATE TRIGGER solicitacoes_titulares_preparar BEFORE INSERT OR UPDATE ON public.solicitacoes_titulares FOR EACH ROW EXECUTE FUNCTION public.solicitacoes_titulares_preparar();

CREATE TRIGGER solicitacoes_titulares_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.solicitacoes_titulares FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('solicitante_empresa_usuario_id', 'empresa_usuarios');

CREATE TRIGGER solicitacoes_titulares_resposta_exclusao BEFORE UPDATE ON public.solicitacoes_titulares FOR EACH ROW EXECUTE FUNCTION public.solicitacoes_titulares_resposta_exclusao();

ALTER TABLE ONLY public.aceites_documentos_legais
    ADD CONSTRAINT aceites_documentos_legais_auth_user_id_fkey FOREIGN KEY (auth_user_id) REFERENCES auth.users(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.aceites_documentos_legais
    ADD CONSTRAINT aceites_documentos_legais_documento_id_fkey FOREIGN KEY (documento_id) REFERENCES public.documentos_legais(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.aceites_documentos_legais
    ADD CONSTRAINT aceites_documentos_legais_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.emails_saida
    ADD CONSTRAINT emails_saida_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.emails_saida
    ADD CONSTRAINT emails_saida_solicitacao_id_fkey FOREIGN KEY (solicitacao_id) REFERENCES public.solicitacoes_titulares(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.solicitacoes_titulares
    ADD CONSTRAINT solicitacoes_titulares_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.solicitacoes_titulares
    ADD CONSTRAINT solicitacoes_titulares_responsavel_auth_user_id_fkey FOREIGN KEY (responsavel_auth_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.solicitacoes_titulares
    ADD CONSTRAINT solicitacoes_titulares_solicitante_auth_user_id_fkey FOREIGN KEY (solicitante_auth_user_id) REFERENCES auth.users(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.solicitacoes_titulares
    ADD CONSTRAINT solicitacoes_titulares_solicitante_empresa_usuario_id_fkey FOREIGN KEY (solicitante_empresa_usuario_id) REFERENCES public.empresa_usuarios(id) ON DELETE SET NULL;

CREATE POLICY aceites_documentos_legais_insert ON public.aceites_documentos_legais FOR INSERT TO authenticated WITH CHECK (((auth_user_id = ( SELECT auth.uid() AS uid)) AND (empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (EXISTS ( SELECT 1
   FROM public.documentos_legais d
  WHERE ((d.id = aceites_documentos_legais.documento_id) AND d.vigente)))));

CREATE POLICY aceites_documentos_legais_select ON public.aceites_documentos_legais FOR SELECT TO authenticated USING (((auth_user_id = ( SELECT auth.uid() AS uid)) AND (empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id))));

CREATE POLICY documentos_legais_select ON public.documentos_legais FOR SELECT TO authenticated USING (true);

CREATE POLICY solicitacoes_titulares_insert ON public.solicitacoes_titulares FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (solicitante_auth_user_id = ( SELECT auth.uid() AS uid)) AND (solicitante_empresa_usuario_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))));

CREATE POLICY solicitacoes_titulares_select ON public.solicitacoes_titulares FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.is_admin_empresa() AS is_admin_empresa) OR (solicitante_auth_user_id = ( SELECT auth.uid() AS uid)))));

CREATE POLICY solicitacoes_titulares_update ON public.solicitacoes_titulares FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.is_admin_empresa() AS is_admin_empresa)));

REVOKE ALL ON FUNCTION public.aceites_documentos_legais_carimbar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.agendar_exclusao(p_auth_user_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.agendar_exclusao(p_auth_user_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.cancelar_exclusao(p_auth_user_id uuid, p_solicitacao_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.cancelar_exclusao(p_auth_user_id uuid, p_solicitacao_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.concluir_exclusao_conta(p_solicitacao_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.concluir_exclusao_conta(p_solicitacao_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.concluir_exclusao_empresa(p_solicitacao_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.concluir_exclusao_empresa(p_solicitacao_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.concluir_remocao(p_id bigint) FROM PUBLIC;
GRANT ALL ON FUNCTION public.concluir_remocao(p_id bigint) TO service_role;

REVOKE ALL ON FUNCTION public.exclusao_dados_pessoais(p_empresa_usuario_id uuid) FROM PUBLIC;

GRANT SELECT ON TABLE public.solicitacoes_titulares TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.solicitacoes_titulares TO service_role;

GRANT INSERT(empresa_id) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT INSERT(solicitante_auth_user_id) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT INSERT(solicitante_empresa_usuario_id) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT INSERT(tipo) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT INSERT(descricao) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT UPDATE(status) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT UPDATE(resposta) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT UPDATE(responsavel_auth_user_id) ON TABLE public.solicitacoes_titulares TO authenticated;

GRANT UPDATE(respondida_em) ON TABLE public.solicitacoes_titulares TO authenticated;

REVOKE ALL ON FUNCTION public.exclusao_devida(p_solicitacao_id uuid, p_escopo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.exclusao_outro_admin(p_empresa_id uuid, p_exceto uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.exclusao_recusar(p_solicitacao_id uuid, p_motivo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.exclusao_remocoes_devidas(p_limite integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.exclusao_remocoes_devidas(p_limite integer) TO service_role;

REVOKE ALL ON FUNCTION public.exclusao_usuario(p_auth_user_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.exclusoes_devidas(p_limite integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.exclusoes_devidas(p_limite integer) TO service_role;

REVOKE ALL ON FUNCTION public.objetos_da_empresa(p_empresa_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.objetos_da_empresa(p_empresa_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.registrar_envio_email(p_email_id uuid, p_enviado boolean, p_erro text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.registrar_envio_email(p_email_id uuid, p_enviado boolean, p_erro text) TO service_role;

REVOKE ALL ON FUNCTION public.solicitacoes_titulares_preparar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.solicitacoes_titulares_resposta_exclusao() FROM PUBLIC;

GRANT SELECT ON TABLE public.aceites_documentos_legais TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.aceites_documentos_legais TO service_role;

GRANT INSERT(documento_id) ON TABLE public.aceites_documentos_legais TO authenticated;

GRANT INSERT(auth_user_id) ON TABLE public.aceites_documentos_legais TO authenticated;

GRANT INSERT(empresa_id) ON TABLE public.aceites_documentos_legais TO authenticated;

GRANT INSERT(origem) ON TABLE public.aceites_documentos_legais TO authenticated;

GRANT INSERT(versao_app) ON TABLE public.aceites_documentos_legais TO authenticated;

GRANT SELECT ON TABLE public.documentos_legais TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.documentos_legais TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.emails_saida TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.exclusao_remocoes TO service_role;

GRANT USAGE ON SEQUENCE public.solicitacoes_titulares_protocolo_seq TO authenticated;
GRANT USAGE ON SEQUENCE public.solicitacoes_titulares_protocolo_seq TO service_role;
