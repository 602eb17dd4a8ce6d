-- financeiro: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER categorias_despesa_updated_at BEFORE UPDATE ON public.categorias_despesa FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER conta_receber_recebimentos_0_valores_validos BEFORE INSERT OR UPDATE ON public.conta_receber_recebimentos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor', 'data_recebimento');

CREATE TRIGGER conta_receber_recebimentos_lancamentos AFTER INSERT OR DELETE OR UPDATE ON public.conta_receber_recebimentos FOR EACH ROW EXECUTE FUNCTION public.lancamentos_origem_alterada('conta_receber_id');

CREATE TRIGGER conta_receber_recebimentos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.conta_receber_recebimentos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('conta_receber_id', 'contas_receber', 'conta_id', 'contas');

CREATE TRIGGER contas_0_valores_validos BEFORE INSERT OR UPDATE ON public.contas FOR EACH ROW EXECUTE FUNCTION public.valores_validos('saldo_inicial', 'saldo_atual');

CREATE TRIGGER contas_receber_0_valores_validos BEFORE INSERT OR UPDATE ON public.contas_receber FOR EACH ROW WHEN (((new.valor_total = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.valor_recebido = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.vencimento < '2000-01-01'::date) OR (new.vencimento > '2100-12-31'::date))) EXECUTE FUNCTION public.valores_validos('valor_total', 'valor_recebido', 'vencimento');

CREATE TRIGGER contas_receber_lancamentos AFTER DELETE OR UPDATE ON public.contas_receber FOR EACH ROW EXECUTE FUNCTION public.lancamentos_origem_alterada('id');

CREATE TRIGGER contas_receber_lancamentos_inseridas AFTER INSERT ON public.contas_receber REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.lancamentos_contas_receber_inseridas();

CREATE TRIGGER contas_receber_recebido_ate_o_total BEFORE UPDATE ON public.contas_receber FOR EACH ROW WHEN (((new.valor_recebido > new.valor_total) AND ((COALESCE(new.valor_recebido, (0)::numeric) > COALESCE(old.valor_recebido, (0)::numeric)) OR (new.valor_total < old.valor_total)))) EXECUTE FUNCTION public.financeiro_pago_ate_o_total('valor_recebido', 'valor_total', 'recebido');

CREATE TRIGGER contas_receber_recebido_ate_o_total_inserida BEFORE INSERT ON public.contas_receber FOR EACH ROW WHEN ((new.valor_recebido > new.valor_total)) EXECUTE FUNCTION public.financeiro_pago_ate_o_total('valor_recebido', 'valor_total', 'recebido');

CREATE TRIGGER contas_receber_referencias_inseridas AFTER INSERT ON public.contas_receber REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.referencias_inseridas_mesma_empresa('cliente_id', 'clientes', 'conta_id', 'contas', 'ordem_servico_id', 'ordens_servico', 'contrato_id', 'contratos');

CREATE TRIGGER contas_receber_referencias_mesma_empresa BEFORE UPDATE ON public.contas_receber FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('cliente_id', 'clientes', 'conta_id', 'contas', 'ordem_servico_id', 'ordens_servico', 'contrato_id', 'contratos');

CREATE TRIGGER despesa_pagamentos_0_valores_validos BEFORE INSERT OR UPDATE ON public.despesa_pagamentos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor', 'data_pagamento');

CREATE TRIGGER despesa_pagamentos_lancamentos AFTER INSERT OR DELETE OR UPDATE ON public.despesa_pagamentos FOR EACH ROW EXECUTE FUNCTION public.lancamentos_origem_alterada('despesa_id');

CREATE TRIGGER despesa_pagamentos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.despesa_pagamentos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('despesa_id', 'despesas', 'conta_id', 'contas');

CREATE TRIGGER despesas_0_valores_validos BEFORE INSERT OR UPDATE ON public.despesas FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor_total', 'valor_pago', 'data_despesa', 'vencimento', 'data_pagamento');

CREATE TRIGGER despesas_lancamentos AFTER INSERT OR DELETE OR UPDATE ON public.despesas FOR EACH ROW EXECUTE FUNCTION public.lancamentos_origem_alterada('id');

CREATE TRIGGER despesas_pago_ate_o_total BEFORE UPDATE ON public.despesas FOR EACH ROW WHEN (((new.valor_pago > new.valor_total) AND ((new.valor_pago > old.valor_pago) OR (new.valor_total < old.valor_total)))) EXECUTE FUNCTION public.financeiro_pago_ate_o_total('valor_pago', 'valor_total', 'pago');

CREATE TRIGGER despesas_pago_ate_o_total_inserida BEFORE INSERT ON public.despesas FOR EACH ROW WHEN ((new.valor_pago > new.valor_total)) EXECUTE FUNCTION public.financeiro_pago_ate_o_total('valor_pago', 'valor_total', 'pago');

CREATE TRIGGER despesas_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.despesas FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('fornecedor_id', 'fornecedores', 'conta_id', 'contas', 'forma_pagamento_id', 'formas_pagamento', 'duplicado_de_id', 'despesas');

CREATE TRIGGER despesas_updated_at BEFORE UPDATE ON public.despesas FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER formas_pagamento_0_valores_validos BEFORE INSERT OR UPDATE ON public.formas_pagamento FOR EACH ROW EXECUTE FUNCTION public.valores_validos('taxa_percentual', 'taxa_fixa');

ALTER TABLE ONLY public.categorias_despesa
    ADD CONSTRAINT categorias_despesa_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.conta_receber_recebimentos
    ADD CONSTRAINT conta_receber_recebimentos_conta_id_fkey FOREIGN KEY (conta_id) REFERENCES public.contas(id);

ALTER TABLE ONLY public.conta_receber_recebimentos
    ADD CONSTRAINT conta_receber_recebimentos_conta_receber_id_fkey FOREIGN KEY (conta_receber_id) REFERENCES public.contas_receber(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.conta_receber_recebimentos
    ADD CONSTRAINT conta_receber_recebimentos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contas
    ADD CONSTRAINT contas_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id);

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_conta_id_fkey FOREIGN KEY (conta_id) REFERENCES public.contas(id);

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_contrato_id_fkey FOREIGN KEY (contrato_id) REFERENCES public.contratos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_ordem_servico_id_fkey FOREIGN KEY (ordem_servico_id) REFERENCES public.ordens_servico(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.despesa_pagamentos
    ADD CONSTRAINT despesa_pagamentos_conta_id_fkey FOREIGN KEY (conta_id) REFERENCES public.contas(id);

ALTER TABLE ONLY public.despesa_pagamentos
    ADD CONSTRAINT despesa_pagamentos_despesa_id_fkey FOREIGN KEY (despesa_id) REFERENCES public.despesas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.despesa_pagamentos
    ADD CONSTRAINT despesa_pagamentos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_compra_id_fkey FOREIGN KEY (compra_id) REFERENCES public.compras_produtos(id);

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_conta_id_fkey FOREIGN KEY (conta_id) REFERENCES public.contas(id);

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_duplicado_de_id_fkey FOREIGN KEY (duplicado_de_id) REFERENCES public.despesas(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_forma_pagamento_id_fkey FOREIGN KEY (forma_pagamento_id) REFERENCES public.formas_pagamento(id);

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_fornecedor_id_fkey FOREIGN KEY (fornecedor_id) REFERENCES public.fornecedores(id);

ALTER TABLE ONLY public.formas_pagamento
    ADD CONSTRAINT formas_pagamento_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.lancamentos_financeiros
    ADD CONSTRAINT lancamentos_financeiros_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

CREATE POLICY categorias_despesa_insert ON public.categorias_despesa FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('categorias_despesas'::text) AS has_permissao)));

CREATE POLICY categorias_despesa_select ON public.categorias_despesa FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY categorias_despesa_update ON public.categorias_despesa FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('categorias_despesas'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY conta_receber_recebimentos_select ON public.conta_receber_recebimentos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contas_receber'::text) AS has_permissao)));

CREATE POLICY contas_delete ON public.contas FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contas'::text) AS has_permissao)));

CREATE POLICY contas_insert ON public.contas FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contas'::text) AS has_permissao)));

CREATE POLICY contas_receber_select ON public.contas_receber FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('contas_receber'::text) AS has_permissao) OR ( SELECT public.has_permissao('clientes'::text) AS has_permissao) OR ((ordem_servico_id IS NOT NULL) AND (EXISTS ( SELECT 1
   FROM public.ordens_servico o
  WHERE ((o.id = contas_receber.ordem_servico_id) AND (o.empresa_id = contas_receber.empresa_id))))))));

CREATE POLICY contas_select ON public.contas FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('contas'::text) AS has_permissao) OR ( SELECT public.has_permissao('contas_receber'::text) AS has_permissao) OR ( SELECT public.has_permissao('despesas'::text) AS has_permissao) OR ( SELECT public.has_permissao('resumo_financeiro'::text) AS has_permissao) OR ( SELECT public.has_permissao('ordens_servico'::text) AS has_permissao) OR ( SELECT public.has_permissao('agenda'::text) AS has_permissao) OR ( SELECT public.has_permissao('orcamentos'::text) AS has_permissao))));

CREATE POLICY contas_update ON public.contas FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contas'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY despesa_pagamentos_select ON public.despesa_pagamentos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('despesas'::text) AS has_permissao)));

CREATE POLICY despesas_delete ON public.despesas FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('despesas'::text) AS has_permissao)));

CREATE POLICY despesas_select ON public.despesas FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('despesas'::text) AS has_permissao)));

CREATE POLICY despesas_update ON public.despesas FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('despesas'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY formas_pagamento_delete ON public.formas_pagamento FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('formas_pagamento'::text) AS has_permissao)));

CREATE POLICY formas_pagamento_insert ON public.formas_pagamento FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('formas_pagamento'::text) AS has_permissao)));

CREATE POLICY formas_pagamento_select ON public.formas_pagamento FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY formas_pagamento_update ON public.formas_pagamento FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('formas_pagamento'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY lancamentos_financeiros_select ON public.lancamentos_financeiros FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('resumo_financeiro'::text) AS has_permissao)));

GRANT SELECT,DELETE ON TABLE public.despesas TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.despesas TO service_role;

GRANT UPDATE(ativo) ON TABLE public.despesas TO authenticated;

REVOKE ALL ON FUNCTION public.despesa_fixar_pago_sem_registro(p_despesa public.despesas) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.financeiro_empresa_com_direito(p_chave text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.financeiro_ler_valor(p_valor jsonb, p_campo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.financeiro_moeda_texto(p_valor numeric) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.financeiro_pago_ate_o_total() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.financeiro_quantia(p_valor numeric, p_rotulo text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.hash_origem(p_origem text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.hash_origem(p_origem text) TO service_role;

REVOKE ALL ON FUNCTION public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid, p_tabela text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.lancamentos_calculados(p_empresa_id uuid, p_origem_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.lancamentos_contas_receber_inseridas() FROM PUBLIC;

GRANT SELECT ON TABLE public.contas_receber TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contas_receber TO service_role;

REVOKE ALL ON FUNCTION public.lancamentos_da_conta_receber(c public.contas_receber) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.lancamentos_da_despesa(d public.despesas) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.lancamentos_da_ordem(o public.ordens_servico) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.lancamentos_origem_alterada() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric, p_data_pagamento date, p_conta_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric, p_data_pagamento date, p_conta_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric, p_data_pagamento date, p_conta_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.registrar_recebimento_conta_receber(p_conta_receber_id uuid, p_valor_recebido numeric, p_data_recebimento date, p_conta_id uuid, p_operacao_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.registrar_recebimento_conta_receber(p_conta_receber_id uuid, p_valor_recebido numeric, p_data_recebimento date, p_conta_id uuid, p_operacao_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.registrar_recebimento_conta_receber(p_conta_receber_id uuid, p_valor_recebido numeric, p_data_recebimento date, p_conta_id uuid, p_operacao_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb, p_quantidade integer, p_valor_pago_lido numeric) FROM PUBLIC;
GRANT ALL ON FUNCTION public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb, p_quantidade integer, p_valor_pago_lido numeric) TO authenticated;
GRANT ALL ON FUNCTION public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb, p_quantidade integer, p_valor_pago_lido numeric) TO service_role;

REVOKE ALL ON FUNCTION public.sync_lancamentos_financeiros_empresa(p_empresa_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.sync_lancamentos_financeiros_empresa(p_empresa_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.sync_lancamentos_financeiros_empresa(p_empresa_id uuid) TO service_role;

GRANT SELECT,INSERT ON TABLE public.categorias_despesa TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.categorias_despesa TO service_role;

GRANT UPDATE(nome) ON TABLE public.categorias_despesa TO authenticated;

GRANT UPDATE(descricao) ON TABLE public.categorias_despesa TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.categorias_despesa TO authenticated;

GRANT SELECT ON TABLE public.conta_receber_recebimentos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.conta_receber_recebimentos TO service_role;

GRANT SELECT,DELETE ON TABLE public.contas TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contas TO service_role;

GRANT SELECT ON TABLE public.despesa_pagamentos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.despesa_pagamentos TO service_role;

GRANT SELECT,INSERT,DELETE ON TABLE public.formas_pagamento TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.formas_pagamento TO service_role;

GRANT UPDATE(nome) ON TABLE public.formas_pagamento TO authenticated;

GRANT UPDATE(descricao) ON TABLE public.formas_pagamento TO authenticated;

GRANT UPDATE(taxa_percentual) ON TABLE public.formas_pagamento TO authenticated;

GRANT UPDATE(taxa_fixa) ON TABLE public.formas_pagamento TO authenticated;

GRANT UPDATE(descontar_taxa_financeiro) ON TABLE public.formas_pagamento TO authenticated;

GRANT UPDATE(permite_parcelamento) ON TABLE public.formas_pagamento TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.formas_pagamento TO authenticated;

GRANT SELECT ON TABLE public.lancamentos_financeiros TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.lancamentos_financeiros TO service_role;
