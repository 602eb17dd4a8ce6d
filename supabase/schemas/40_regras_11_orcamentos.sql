-- orcamentos: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER orcamento_itens_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.orcamento_itens FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('orcamento_id', 'orcamentos');

CREATE TRIGGER orcamentos_numerar BEFORE INSERT ON public.orcamentos FOR EACH ROW EXECUTE FUNCTION public.orcamentos_numerar();

CREATE TRIGGER orcamentos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.orcamentos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('cliente_id', 'clientes', 'forma_pagamento_id', 'formas_pagamento', 'ordem_servico_id', 'ordens_servico');

CREATE TRIGGER orcamentos_updated_at BEFORE UPDATE ON public.orcamentos FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.orcamento_itens
    ADD CONSTRAINT orcamento_itens_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.orcamento_itens
    ADD CONSTRAINT orcamento_itens_orcamento_id_fkey FOREIGN KEY (orcamento_id) REFERENCES public.orcamentos(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.orcamentos
    ADD CONSTRAINT orcamentos_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id);

ALTER TABLE ONLY public.orcamentos
    ADD CONSTRAINT orcamentos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.orcamentos
    ADD CONSTRAINT orcamentos_forma_pagamento_id_fkey FOREIGN KEY (forma_pagamento_id) REFERENCES public.formas_pagamento(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.orcamentos_numeracao
    ADD CONSTRAINT orcamentos_numeracao_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.orcamentos
    ADD CONSTRAINT orcamentos_ordem_servico_id_fkey FOREIGN KEY (ordem_servico_id) REFERENCES public.ordens_servico(id) ON DELETE SET NULL;

CREATE POLICY orcamento_itens_select ON public.orcamento_itens FOR SELECT TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.orcamentos o
  WHERE ((o.id = orcamento_itens.orcamento_id) AND (o.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id))))));

CREATE POLICY orcamentos_delete ON public.orcamentos FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('orcamentos'::text) AS has_permissao) AND (status <> 'CONVERTIDO'::text)));

CREATE POLICY orcamentos_select ON public.orcamentos FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

REVOKE ALL ON FUNCTION public.converter_orcamento_em_os(p_orcamento_id uuid, p_tecnico_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.converter_orcamento_em_os(p_orcamento_id uuid, p_tecnico_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.converter_orcamento_em_os(p_orcamento_id uuid, p_tecnico_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.orcamento_verificar_direito(p_empresa_informada jsonb) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.orcamentos_numerar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.salvar_orcamento(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) FROM PUBLIC;
GRANT ALL ON FUNCTION public.salvar_orcamento(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) TO authenticated;
GRANT ALL ON FUNCTION public.salvar_orcamento(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) TO service_role;

REVOKE ALL ON FUNCTION public.salvar_orcamento_interno(p_empresa_id uuid, p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.sincronizar_orcamento_offline(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) FROM PUBLIC;
GRANT ALL ON FUNCTION public.sincronizar_orcamento_offline(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) TO authenticated;
GRANT ALL ON FUNCTION public.sincronizar_orcamento_offline(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) TO service_role;

GRANT SELECT ON TABLE public.orcamento_itens TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.orcamento_itens TO service_role;

GRANT SELECT,DELETE ON TABLE public.orcamentos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.orcamentos TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.orcamentos_numeracao TO service_role;

GRANT UPDATE(data_orcamento_enviado) ON TABLE public.ordens_servico_bancada TO authenticated;

GRANT UPDATE(valor_orcamento) ON TABLE public.ordens_servico_bancada TO authenticated;
