-- clientes anotacoes: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER anotacoes_proteger BEFORE INSERT OR UPDATE ON public.anotacoes FOR EACH ROW EXECUTE FUNCTION public.anotacoes_proteger();

CREATE TRIGGER anotacoes_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.anotacoes FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('autor_id', 'empresa_usuarios');

CREATE TRIGGER clientes_updated_at BEFORE UPDATE ON public.clientes FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.anotacoes
    ADD CONSTRAINT anotacoes_autor_id_fkey FOREIGN KEY (autor_id) REFERENCES public.empresa_usuarios(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.anotacoes
    ADD CONSTRAINT anotacoes_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.clientes
    ADD CONSTRAINT clientes_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

CREATE POLICY anotacoes_delete ON public.anotacoes FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (autor_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))));

CREATE POLICY anotacoes_insert ON public.anotacoes FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (autor_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))));

CREATE POLICY anotacoes_select ON public.anotacoes FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (compartilhada OR (autor_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))));

CREATE POLICY anotacoes_update ON public.anotacoes FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (autor_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (autor_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))));

CREATE POLICY clientes_delete ON public.clientes FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('clientes'::text) AS has_permissao)));

CREATE POLICY clientes_insert ON public.clientes FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('clientes'::text) AS has_permissao) OR ( SELECT public.has_permissao('agenda'::text) AS has_permissao) OR ( SELECT public.has_permissao('ordens_servico'::text) AS has_permissao) OR ( SELECT public.has_permissao('orcamentos'::text) AS has_permissao) OR ( SELECT public.has_permissao('os_bancada'::text) AS has_permissao))));

CREATE POLICY clientes_select ON public.clientes FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY clientes_update ON public.clientes FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('clientes'::text) AS has_permissao) OR ( SELECT public.has_permissao('agenda'::text) AS has_permissao)))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

REVOKE ALL ON FUNCTION public.anotacoes_proteger() FROM PUBLIC;

GRANT SELECT,DELETE ON TABLE public.anotacoes TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.anotacoes TO service_role;

GRANT INSERT(empresa_id) ON TABLE public.anotacoes TO authenticated;

GRANT INSERT(autor_id) ON TABLE public.anotacoes TO authenticated;

GRANT INSERT(titulo),UPDATE(titulo) ON TABLE public.anotacoes TO authenticated;

GRANT INSERT(conteudo),UPDATE(conteudo) ON TABLE public.anotacoes TO authenticated;

GRANT INSERT(compartilhada),UPDATE(compartilhada) ON TABLE public.anotacoes TO authenticated;

GRANT INSERT(fixada),UPDATE(fixada) ON TABLE public.anotacoes TO authenticated;

GRANT INSERT(cor),UPDATE(cor) ON TABLE public.anotacoes TO authenticated;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.clientes TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.clientes TO service_role;
