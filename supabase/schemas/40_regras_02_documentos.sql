-- documentos: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER documento_assinaturas_antes_atualizar BEFORE UPDATE ON public.documento_assinaturas FOR EACH ROW EXECUTE FUNCTION public.documento_assinaturas_antes_atualizar();

CREATE TRIGGER documento_assinaturas_antes_inserir BEFORE INSERT ON public.documento_assinaturas FOR EACH ROW EXECUTE FUNCTION public.documento_assinaturas_antes_inserir();

CREATE TRIGGER documento_assinaturas_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.documento_assinaturas FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('coletado_por', 'empresa_usuarios');

CREATE TRIGGER documento_assinaturas_substituir AFTER INSERT ON public.documento_assinaturas FOR EACH ROW EXECUTE FUNCTION public.documento_assinaturas_substituir();

ALTER TABLE ONLY public.documento_assinaturas
    ADD CONSTRAINT documento_assinaturas_coletado_por_fkey FOREIGN KEY (coletado_por) REFERENCES public.empresa_usuarios(id);

ALTER TABLE ONLY public.documento_assinaturas
    ADD CONSTRAINT documento_assinaturas_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.empresa_documento_config
    ADD CONSTRAINT empresa_documento_config_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.fotos_operacao
    ADD CONSTRAINT fotos_operacao_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

CREATE POLICY documento_assinaturas_insert ON public.documento_assinaturas FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (coletado_por = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)) AND valida AND (invalidada_em IS NULL) AND (motivo_invalidacao IS NULL) AND public.assinatura_pode_coletar(tipo_documento, (documento_id)::text) AND public.assinatura_documento_da_empresa(tipo_documento, documento_id)));

CREATE POLICY documento_assinaturas_select ON public.documento_assinaturas FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND public.assinatura_documento_legivel(tipo_documento, (documento_id)::text)));

CREATE POLICY documento_assinaturas_update ON public.documento_assinaturas FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND valida AND public.assinatura_pode_coletar(tipo_documento, (documento_id)::text))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (NOT valida)));

CREATE POLICY empresa_documento_config_insert ON public.empresa_documento_config FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.is_admin_empresa() AS is_admin_empresa) OR ( SELECT public.has_permissao('personalizacao_documentos'::text) AS has_permissao))));

CREATE POLICY empresa_documento_config_select ON public.empresa_documento_config FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY empresa_documento_config_update ON public.empresa_documento_config FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.is_admin_empresa() AS is_admin_empresa) OR ( SELECT public.has_permissao('personalizacao_documentos'::text) AS has_permissao)))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.is_admin_empresa() AS is_admin_empresa) OR ( SELECT public.has_permissao('personalizacao_documentos'::text) AS has_permissao))));

CREATE POLICY fotos_operacao_delete ON public.fotos_operacao FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND public.pode_editar_fotos_operacao(entidade_tipo, (entidade_id)::text)));

CREATE POLICY fotos_operacao_insert ON public.fotos_operacao FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND public.pode_editar_fotos_operacao(entidade_tipo, (entidade_id)::text)));

CREATE POLICY fotos_operacao_select ON public.fotos_operacao FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND public.fotos_operacao_legivel(entidade_tipo, (entidade_id)::text)));

CREATE POLICY fotos_operacao_update ON public.fotos_operacao FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND public.pode_editar_fotos_operacao(entidade_tipo, (entidade_id)::text))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND public.pode_editar_fotos_operacao(entidade_tipo, (entidade_id)::text)));

REVOKE ALL ON FUNCTION public.assinatura_chave_pasta(p_pasta text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assinatura_chave_pasta(p_pasta text) TO authenticated;
GRANT ALL ON FUNCTION public.assinatura_chave_pasta(p_pasta text) TO service_role;

REVOKE ALL ON FUNCTION public.assinatura_documento_da_empresa(p_tipo text, p_documento_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assinatura_documento_da_empresa(p_tipo text, p_documento_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.assinatura_documento_da_empresa(p_tipo text, p_documento_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.assinatura_documento_legivel(p_tipo text, p_documento_id text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assinatura_documento_legivel(p_tipo text, p_documento_id text) TO authenticated;
GRANT ALL ON FUNCTION public.assinatura_documento_legivel(p_tipo text, p_documento_id text) TO service_role;

REVOKE ALL ON FUNCTION public.assinatura_pode_coletar(p_tipo text, p_documento_id text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assinatura_pode_coletar(p_tipo text, p_documento_id text) TO authenticated;
GRANT ALL ON FUNCTION public.assinatura_pode_coletar(p_tipo text, p_documento_id text) TO service_role;

REVOKE ALL ON FUNCTION public.assinatura_sem_registro(p_caminho text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assinatura_sem_registro(p_caminho text) TO authenticated;
GRANT ALL ON FUNCTION public.assinatura_sem_registro(p_caminho text) TO service_role;

REVOKE ALL ON FUNCTION public.documento_assinaturas_antes_atualizar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.documento_assinaturas_antes_inserir() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.documento_assinaturas_substituir() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.fotos_operacao_legivel(p_tipo text, p_registro_id text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.fotos_operacao_legivel(p_tipo text, p_registro_id text) TO authenticated;
GRANT ALL ON FUNCTION public.fotos_operacao_legivel(p_tipo text, p_registro_id text) TO service_role;

REVOKE ALL ON FUNCTION public.pode_editar_fotos_operacao(p_tipo text, p_registro_id text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pode_editar_fotos_operacao(p_tipo text, p_registro_id text) TO authenticated;
GRANT ALL ON FUNCTION public.pode_editar_fotos_operacao(p_tipo text, p_registro_id text) TO service_role;

GRANT SELECT ON TABLE public.documento_assinaturas TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.documento_assinaturas TO service_role;

GRANT INSERT(empresa_id) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(tipo_documento) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(documento_id) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(nome_assinante) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(cpf_assinante) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(texto_aceite) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(assinatura_path) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(documento_hash) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(arquivo_hash) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(operacao_id) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(coletado_por) ON TABLE public.documento_assinaturas TO authenticated;

GRANT INSERT(valida),UPDATE(valida) ON TABLE public.documento_assinaturas TO authenticated;

GRANT UPDATE(invalidada_em) ON TABLE public.documento_assinaturas TO authenticated;

GRANT UPDATE(motivo_invalidacao) ON TABLE public.documento_assinaturas TO authenticated;

GRANT SELECT,INSERT,UPDATE ON TABLE public.empresa_documento_config TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_documento_config TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.fotos_operacao TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.fotos_operacao TO service_role;
