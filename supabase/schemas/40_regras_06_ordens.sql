-- ordens: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER indicadores_itens_alterada AFTER UPDATE ON public.ordem_servico_produtos REFERENCING OLD TABLE AS antigas NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_linhas_os_alteradas('PRODUTO');

CREATE TRIGGER indicadores_itens_alterada AFTER UPDATE ON public.ordem_servico_servicos REFERENCING OLD TABLE AS antigas NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_linhas_os_alteradas('SERVICO');

CREATE TRIGGER indicadores_itens_alterada AFTER UPDATE ON public.ordens_servico REFERENCING OLD TABLE AS antigas NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_ordens_alteradas();

CREATE TRIGGER indicadores_itens_excluida AFTER DELETE ON public.ordem_servico_produtos REFERENCING OLD TABLE AS antigas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_linhas_os_alteradas('PRODUTO');

CREATE TRIGGER indicadores_itens_excluida AFTER DELETE ON public.ordem_servico_servicos REFERENCING OLD TABLE AS antigas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_linhas_os_alteradas('SERVICO');

CREATE TRIGGER indicadores_itens_excluida BEFORE DELETE ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.indicadores_itens_ordens_alteradas();

CREATE TRIGGER indicadores_itens_inserida AFTER INSERT ON public.ordem_servico_produtos REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_linhas_os_alteradas('PRODUTO');

CREATE TRIGGER indicadores_itens_inserida AFTER INSERT ON public.ordem_servico_servicos REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_linhas_os_alteradas('SERVICO');

CREATE TRIGGER ordem_servico_produtos_0_valores_validos BEFORE INSERT OR UPDATE ON public.ordem_servico_produtos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('quantidade', 'valor_unitario', 'custo_unitario', 'valor_total', 'custo_total');

CREATE TRIGGER ordem_servico_produtos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.ordem_servico_produtos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('ordem_servico_id', 'ordens_servico', 'produto_id', 'produtos');

CREATE TRIGGER ordem_servico_servicos_0_valores_validos BEFORE INSERT OR UPDATE ON public.ordem_servico_servicos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('quantidade', 'valor_unitario', 'valor_total');

CREATE TRIGGER ordem_servico_servicos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.ordem_servico_servicos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('ordem_servico_id', 'ordens_servico', 'servico_id', 'servicos');

CREATE TRIGGER ordens_servico_0_valores_validos BEFORE INSERT OR UPDATE ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor_servicos', 'valor_produtos', 'desconto_percentual', 'desconto_valor', 'valor_final', 'data_abertura', 'data_execucao', 'data_pagamento');

CREATE TRIGGER ordens_servico_estoque_ao_reabrir BEFORE UPDATE OF status, ativo ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.ordens_servico_estoque_ao_reabrir();

CREATE TRIGGER ordens_servico_lancamentos AFTER INSERT OR DELETE OR UPDATE ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.lancamentos_origem_alterada('id');

CREATE TRIGGER ordens_servico_numerar BEFORE INSERT ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.ordens_servico_numerar();

CREATE TRIGGER ordens_servico_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('cliente_id', 'clientes', 'tecnico_id', 'empresa_usuarios', 'agendamento_id', 'agendamentos', 'forma_pagamento_id', 'formas_pagamento', 'conta_id', 'contas', 'duplicado_de_id', 'ordens_servico');

CREATE TRIGGER ordens_servico_status_alterado AFTER INSERT OR UPDATE OF status ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.ordens_servico_status_alterado();

CREATE TRIGGER ordens_servico_updated_at BEFORE UPDATE ON public.ordens_servico FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.empresa_os_config
    ADD CONSTRAINT empresa_os_config_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordem_servico_produtos
    ADD CONSTRAINT ordem_servico_produtos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordem_servico_produtos
    ADD CONSTRAINT ordem_servico_produtos_ordem_servico_id_fkey FOREIGN KEY (ordem_servico_id) REFERENCES public.ordens_servico(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordem_servico_produtos
    ADD CONSTRAINT ordem_servico_produtos_produto_id_fkey FOREIGN KEY (produto_id) REFERENCES public.produtos(id);

ALTER TABLE ONLY public.ordem_servico_servicos
    ADD CONSTRAINT ordem_servico_servicos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordem_servico_servicos
    ADD CONSTRAINT ordem_servico_servicos_ordem_servico_id_fkey FOREIGN KEY (ordem_servico_id) REFERENCES public.ordens_servico(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordem_servico_servicos
    ADD CONSTRAINT ordem_servico_servicos_servico_id_fkey FOREIGN KEY (servico_id) REFERENCES public.servicos(id);

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_agendamento_id_fkey FOREIGN KEY (agendamento_id) REFERENCES public.agendamentos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id);

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_conta_id_fkey FOREIGN KEY (conta_id) REFERENCES public.contas(id);

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_duplicado_de_id_fkey FOREIGN KEY (duplicado_de_id) REFERENCES public.ordens_servico(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_forma_pagamento_id_fkey FOREIGN KEY (forma_pagamento_id) REFERENCES public.formas_pagamento(id);

ALTER TABLE ONLY public.ordens_servico_numeracao
    ADD CONSTRAINT ordens_servico_numeracao_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_tecnico_id_fkey FOREIGN KEY (tecnico_id) REFERENCES public.empresa_usuarios(id) ON DELETE SET NULL;

CREATE POLICY empresa_os_config_select ON public.empresa_os_config FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY ordem_servico_produtos_select ON public.ordem_servico_produtos FOR SELECT TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.ordens_servico o
  WHERE ((o.id = ordem_servico_produtos.ordem_servico_id) AND (o.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id))))));

CREATE POLICY ordem_servico_servicos_select ON public.ordem_servico_servicos FOR SELECT TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.ordens_servico o
  WHERE ((o.id = ordem_servico_servicos.ordem_servico_id) AND (o.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id))))));

CREATE POLICY ordens_servico_select ON public.ordens_servico FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('ordens_servico'::text) AS has_permissao) OR ( SELECT public.has_permissao('clientes'::text) AS has_permissao) OR ((agendamento_id IS NOT NULL) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao) AND (EXISTS ( SELECT 1
   FROM public.agendamentos a
  WHERE ((a.id = ordens_servico.agendamento_id) AND (a.empresa_id = ordens_servico.empresa_id))))) OR (( SELECT public.has_permissao('orcamentos'::text) AS has_permissao) AND (EXISTS ( SELECT 1
   FROM public.orcamentos q
  WHERE ((q.ordem_servico_id = ordens_servico.id) AND (q.empresa_id = ordens_servico.empresa_id))))))));

CREATE POLICY ordens_servico_update ON public.ordens_servico FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('ordens_servico'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

GRANT SELECT ON TABLE public.ordens_servico TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.ordens_servico TO service_role;

GRANT UPDATE(status) ON TABLE public.ordens_servico TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.ordens_servico TO authenticated;

REVOKE ALL ON FUNCTION public.ordens_servico_numerar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.ordens_servico_status_alterado() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_adicionar_meses(p_data date, p_meses integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.os_adicionar_meses(p_data date, p_meses integer) TO service_role;

REVOKE ALL ON FUNCTION public.os_formatar_quantidade(p numeric) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_gerar_parcelas(p_ordem_id uuid, p_parcelas integer, p_primeiro_vencimento date) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_ler_data(p_valor jsonb, p_campo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_ler_numero(p_valor jsonb, p_campo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_ler_uuid(p_valor jsonb, p_campo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_pode_salvar_ordem(p_ordem_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_quantidade_texto(p_valor numeric) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_restaurar_parcelas(p_ordem_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_valor_parcelas(p_total numeric, p_parcelas integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.os_valor_parcelas(p_total numeric, p_parcelas integer) TO service_role;

REVOKE ALL ON FUNCTION public.os_verificar_direito_salvar(p_operacao_id uuid, p_ordem jsonb) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.salvar_ordem_servico(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) FROM PUBLIC;
GRANT ALL ON FUNCTION public.salvar_ordem_servico(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) TO authenticated;
GRANT ALL ON FUNCTION public.salvar_ordem_servico(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) TO service_role;

REVOKE ALL ON FUNCTION public.salvar_ordem_servico_interno(p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) FROM PUBLIC;
GRANT ALL ON FUNCTION public.salvar_ordem_servico_interno(p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) TO service_role;

REVOKE ALL ON FUNCTION public.sincronizar_os_offline(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) FROM PUBLIC;
GRANT ALL ON FUNCTION public.sincronizar_os_offline(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) TO authenticated;
GRANT ALL ON FUNCTION public.sincronizar_os_offline(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) TO service_role;

REVOKE ALL ON FUNCTION public.sync_financeiro_ordem_servico(p_ordem_servico_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.sync_financeiro_ordem_servico(p_ordem_servico_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.sync_financeiro_ordem_servico(p_ordem_servico_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.sync_financeiro_ordem_servico_interno(p_ordem_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.sync_financeiro_ordem_servico_interno(p_ordem_id uuid) TO service_role;

GRANT SELECT ON TABLE public.empresa_os_config TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.empresa_os_config TO service_role;

GRANT SELECT ON TABLE public.ordem_servico_produtos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.ordem_servico_produtos TO service_role;

GRANT SELECT ON TABLE public.ordem_servico_servicos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.ordem_servico_servicos TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.ordens_servico_numeracao TO service_role;
