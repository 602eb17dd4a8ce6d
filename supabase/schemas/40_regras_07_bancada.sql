-- bancada: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER ordens_servico_bancada_a_inserir BEFORE INSERT ON public.ordens_servico_bancada FOR EACH ROW EXECUTE FUNCTION public.ordens_servico_bancada_inserir();

CREATE TRIGGER ordens_servico_bancada_b_etapa BEFORE UPDATE ON public.ordens_servico_bancada FOR EACH ROW EXECUTE FUNCTION public.ordens_servico_bancada_etapa();

CREATE TRIGGER ordens_servico_bancada_c_mesma_empresa BEFORE INSERT OR UPDATE ON public.ordens_servico_bancada FOR EACH ROW EXECUTE FUNCTION public.ordens_servico_bancada_mesma_empresa();

ALTER TABLE ONLY public.ordens_servico_bancada
    ADD CONSTRAINT ordens_servico_bancada_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.ordens_servico_bancada
    ADD CONSTRAINT ordens_servico_bancada_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordens_servico_bancada_numeracao
    ADD CONSTRAINT ordens_servico_bancada_numeracao_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordens_servico_bancada
    ADD CONSTRAINT ordens_servico_bancada_tecnico_id_fkey FOREIGN KEY (tecnico_id) REFERENCES public.empresa_usuarios(id) ON DELETE SET NULL;

CREATE POLICY ordens_servico_bancada_insert ON public.ordens_servico_bancada FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('os_bancada'::text) AS has_permissao)));

CREATE POLICY ordens_servico_bancada_select ON public.ordens_servico_bancada FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('os_bancada'::text) AS has_permissao)));

CREATE POLICY ordens_servico_bancada_update ON public.ordens_servico_bancada FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('os_bancada'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

REVOKE ALL ON FUNCTION public.ordens_servico_bancada_etapa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.ordens_servico_bancada_inserir() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.ordens_servico_bancada_mesma_empresa() FROM PUBLIC;

GRANT SELECT,INSERT ON TABLE public.ordens_servico_bancada TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.ordens_servico_bancada TO service_role;

GRANT UPDATE(status) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT UPDATE(data_sem_conserto) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT UPDATE(data_resposta_cliente) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT UPDATE(data_avisado_pronto) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT UPDATE(data_devolvido) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT UPDATE(valor_final) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.ordens_servico_bancada_numeracao TO service_role;
