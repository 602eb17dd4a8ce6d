-- compartilhado: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER registrar_troca_senha AFTER UPDATE OF encrypted_password ON auth.users FOR EACH ROW EXECUTE FUNCTION public.registrar_troca_senha();

CREATE TRIGGER notificacoes_usuarios_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.notificacoes_usuarios FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('destinatario_id', 'empresa_usuarios');

CREATE TRIGGER storage_contar_objetos AFTER INSERT OR DELETE OR UPDATE ON storage.objects FOR EACH ROW EXECUTE FUNCTION public.storage_contar_objetos();

CREATE TRIGGER storage_limitar_envios AFTER INSERT OR UPDATE ON storage.objects FOR EACH ROW EXECUTE FUNCTION public.storage_limitar_envios();

ALTER TABLE ONLY public.notificacoes_usuarios
    ADD CONSTRAINT notificacoes_usuarios_destinatario_id_fkey FOREIGN KEY (destinatario_id) REFERENCES public.empresa_usuarios(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.notificacoes_usuarios
    ADD CONSTRAINT notificacoes_usuarios_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.operacoes_offline_aplicadas
    ADD CONSTRAINT operacoes_offline_aplicadas_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

CREATE POLICY app_updates_select ON public.app_updates FOR SELECT TO anon, authenticated USING (active);

CREATE POLICY notificacoes_usuarios_select ON public.notificacoes_usuarios FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (destinatario_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))));

CREATE POLICY notificacoes_usuarios_update ON public.notificacoes_usuarios FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (destinatario_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (destinatario_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))));

CREATE POLICY assinaturas_documentos_delete ON storage.objects FOR DELETE TO authenticated USING (((bucket_id = 'assinaturas-documentos'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.assinatura_pode_coletar((storage.foldername(name))[2], (storage.foldername(name))[3]) AND public.assinatura_sem_registro(name)));

CREATE POLICY assinaturas_documentos_insert ON storage.objects FOR INSERT TO authenticated WITH CHECK (((bucket_id = 'assinaturas-documentos'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.assinatura_pode_coletar((storage.foldername(name))[2], (storage.foldername(name))[3]) AND (name ~ '^[0-9a-f-]{36}/[a-z_]+/[0-9a-f-]{36}/[0-9a-f]{64}\.png$'::text)));

CREATE POLICY assinaturas_documentos_select ON storage.objects FOR SELECT TO authenticated USING (((bucket_id = 'assinaturas-documentos'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.assinatura_documento_legivel((storage.foldername(name))[2], (storage.foldername(name))[3])));

CREATE POLICY fotos_operacao_objetos_delete ON storage.objects FOR DELETE TO authenticated USING (((bucket_id = 'fotos-operacao'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3])));

CREATE POLICY fotos_operacao_objetos_insert ON storage.objects FOR INSERT TO authenticated WITH CHECK (((bucket_id = 'fotos-operacao'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3])));

CREATE POLICY fotos_operacao_objetos_select ON storage.objects FOR SELECT TO authenticated USING (((bucket_id = 'fotos-operacao'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.fotos_operacao_legivel((storage.foldername(name))[2], (storage.foldername(name))[3])));

CREATE POLICY fotos_operacao_objetos_update ON storage.objects FOR UPDATE TO authenticated USING (((bucket_id = 'fotos-operacao'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3]))) WITH CHECK (((bucket_id = 'fotos-operacao'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3])));

CREATE POLICY logos_empresas_delete ON storage.objects FOR DELETE TO authenticated USING (((bucket_id = 'logos-empresas'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND ( SELECT public.has_permissao('empresa'::text) AS has_permissao)));

CREATE POLICY logos_empresas_insert ON storage.objects FOR INSERT TO authenticated WITH CHECK (((bucket_id = 'logos-empresas'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND (name ~ '^[0-9a-f-]{36}/logo\.(png|jpg|jpeg|webp)$'::text) AND ( SELECT public.has_permissao('empresa'::text) AS has_permissao)));

CREATE POLICY logos_empresas_select ON storage.objects FOR SELECT TO authenticated USING (((bucket_id = 'logos-empresas'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text)));

CREATE POLICY logos_empresas_update ON storage.objects FOR UPDATE TO authenticated USING (((bucket_id = 'logos-empresas'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND ( SELECT public.has_permissao('empresa'::text) AS has_permissao))) WITH CHECK (((bucket_id = 'logos-empresas'::text) AND ((storage.foldername(name))[1] = (( SELECT public.current_empresa_id() AS current_empresa_id))::text) AND (name ~ '^[0-9a-f-]{36}/logo\.(png|jpg|jpeg|webp)$'::text) AND ( SELECT public.has_permissao('empresa'::text) AS has_permissao)));

REVOKE ALL ON FUNCTION public.hoje_local() FROM PUBLIC;
GRANT ALL ON FUNCTION public.hoje_local() TO authenticated;
GRANT ALL ON FUNCTION public.hoje_local() TO service_role;

REVOKE ALL ON FUNCTION public.documento_max_linhas() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.documento_verificar_linhas(p_linhas jsonb, p_documento text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.exigir_data_valida(p_data date, p_campo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.exigir_valor_finito(p_valor numeric, p_campo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.fuso_horario_local() FROM PUBLIC;
GRANT ALL ON FUNCTION public.fuso_horario_local() TO authenticated;
GRANT ALL ON FUNCTION public.fuso_horario_local() TO service_role;

REVOKE ALL ON FUNCTION public.limpar_valores_invalidos() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.storage_contar_objetos() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.storage_limitar_envios() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.texto_cita(p_texto text, p_termos text[]) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.tocar_updated_at() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.valores_validos() FROM PUBLIC;

GRANT SELECT ON TABLE public.app_updates TO anon;
GRANT SELECT ON TABLE public.app_updates TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.app_updates TO service_role;

GRANT INSERT(empresa_id) ON TABLE public.contas TO authenticated;

GRANT INSERT(nome),UPDATE(nome) ON TABLE public.contas TO authenticated;

GRANT INSERT(descricao),UPDATE(descricao) ON TABLE public.contas TO authenticated;

GRANT INSERT(tipo),UPDATE(tipo) ON TABLE public.contas TO authenticated;

GRANT INSERT(ativo),UPDATE(ativo) ON TABLE public.contas TO authenticated;

GRANT SELECT ON TABLE public.notificacoes_usuarios TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.notificacoes_usuarios TO service_role;

GRANT UPDATE(lida) ON TABLE public.notificacoes_usuarios TO authenticated;

GRANT UPDATE(lida_em) ON TABLE public.notificacoes_usuarios TO authenticated;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.operacoes_offline_aplicadas TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.storage_envios_janela TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.storage_envios_usuarios TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.storage_uso_empresas TO service_role;
