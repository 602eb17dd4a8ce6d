-- vendas: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER indicadores_itens_alterada AFTER UPDATE ON public.venda_balcao_itens REFERENCING OLD TABLE AS antigas NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_venda_itens_alterados();

CREATE TRIGGER indicadores_itens_alterada AFTER UPDATE ON public.vendas_balcao REFERENCING OLD TABLE AS antigas NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_vendas_alteradas();

CREATE TRIGGER indicadores_itens_excluida AFTER DELETE ON public.venda_balcao_itens REFERENCING OLD TABLE AS antigas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_venda_itens_alterados();

CREATE TRIGGER indicadores_itens_excluida BEFORE DELETE ON public.vendas_balcao FOR EACH ROW EXECUTE FUNCTION public.indicadores_itens_vendas_alteradas();

CREATE TRIGGER indicadores_itens_inserida AFTER INSERT ON public.venda_balcao_itens REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.indicadores_itens_venda_itens_alterados();

CREATE TRIGGER venda_balcao_itens_0_valores_validos BEFORE INSERT OR UPDATE ON public.venda_balcao_itens FOR EACH ROW WHEN (((new.quantidade = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.valor_unitario = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.valor_total = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])))) EXECUTE FUNCTION public.valores_validos('quantidade', 'valor_unitario', 'valor_total');

CREATE TRIGGER venda_balcao_itens_empresa BEFORE INSERT OR UPDATE OF venda_id, empresa_id ON public.venda_balcao_itens FOR EACH ROW EXECUTE FUNCTION public.venda_balcao_itens_empresa();

CREATE TRIGGER vendas_balcao_0_valores_validos BEFORE INSERT OR UPDATE ON public.vendas_balcao FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor_total', 'data_venda');

CREATE TRIGGER vendas_balcao_lancamentos AFTER INSERT OR DELETE OR UPDATE ON public.vendas_balcao FOR EACH ROW EXECUTE FUNCTION public.lancamentos_origem_alterada('id');

CREATE TRIGGER vendas_balcao_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.vendas_balcao FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('cliente_id', 'clientes', 'vendedor_id', 'empresa_usuarios', 'forma_pagamento_id', 'formas_pagamento', 'cancelada_por', 'empresa_usuarios');

CREATE TRIGGER vendas_balcao_updated_at BEFORE UPDATE ON public.vendas_balcao FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.venda_balcao_itens
    ADD CONSTRAINT venda_balcao_itens_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.venda_balcao_itens
    ADD CONSTRAINT venda_balcao_itens_produto_id_fkey FOREIGN KEY (produto_id) REFERENCES public.produtos(id) DEFERRABLE;

ALTER TABLE ONLY public.venda_balcao_itens
    ADD CONSTRAINT venda_balcao_itens_servico_id_fkey FOREIGN KEY (servico_id) REFERENCES public.servicos(id);

ALTER TABLE ONLY public.venda_balcao_itens
    ADD CONSTRAINT venda_balcao_itens_venda_id_fkey FOREIGN KEY (venda_id) REFERENCES public.vendas_balcao(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_cancelada_por_fkey FOREIGN KEY (cancelada_por) REFERENCES public.empresa_usuarios(id);

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id);

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_forma_pagamento_id_fkey FOREIGN KEY (forma_pagamento_id) REFERENCES public.formas_pagamento(id);

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_vendedor_id_fkey FOREIGN KEY (vendedor_id) REFERENCES public.empresa_usuarios(id);

CREATE POLICY venda_balcao_itens_select ON public.venda_balcao_itens FOR SELECT TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.vendas_balcao v
  WHERE ((v.id = venda_balcao_itens.venda_id) AND (v.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id))))));

CREATE POLICY vendas_balcao_select ON public.vendas_balcao FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('venda_rapida'::text) AS has_permissao) OR ( SELECT public.has_permissao('resumo_financeiro'::text) AS has_permissao))));

REVOKE ALL ON FUNCTION public.cancelar_venda_rapida_configuravel(p_venda_id uuid, p_motivo text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.cancelar_venda_rapida_configuravel(p_venda_id uuid, p_motivo text) TO authenticated;
GRANT ALL ON FUNCTION public.cancelar_venda_rapida_configuravel(p_venda_id uuid, p_motivo text) TO service_role;

REVOKE ALL ON FUNCTION public.editar_venda_rapida_configuravel(p_venda_id uuid, p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.editar_venda_rapida_configuravel(p_venda_id uuid, p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) TO authenticated;
GRANT ALL ON FUNCTION public.editar_venda_rapida_configuravel(p_venda_id uuid, p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) TO service_role;

GRANT SELECT ON TABLE public.venda_balcao_itens TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.venda_balcao_itens TO service_role;

REVOKE ALL ON FUNCTION public.estornar_venda_balcao(p_venda_id uuid, p_motivo text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.estornar_venda_balcao(p_venda_id uuid, p_motivo text) TO authenticated;
GRANT ALL ON FUNCTION public.estornar_venda_balcao(p_venda_id uuid, p_motivo text) TO service_role;

GRANT SELECT ON TABLE public.vendas_balcao TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.vendas_balcao TO service_role;

REVOKE ALL ON FUNCTION public.lancamentos_da_venda(v public.vendas_balcao) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.registrar_venda_rapida_configuravel(p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_venda_id uuid, p_operacao_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.registrar_venda_rapida_configuravel(p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_venda_id uuid, p_operacao_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.registrar_venda_rapida_configuravel(p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_venda_id uuid, p_operacao_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.sincronizar_venda_rapida_configuravel_offline(p_operacao_id uuid, p_venda_id uuid, p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.sincronizar_venda_rapida_configuravel_offline(p_operacao_id uuid, p_venda_id uuid, p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) TO authenticated;
GRANT ALL ON FUNCTION public.sincronizar_venda_rapida_configuravel_offline(p_operacao_id uuid, p_venda_id uuid, p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) TO service_role;

REVOKE ALL ON FUNCTION public.venda_balcao_itens_empresa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.venda_rapida_aplicar(p_empresa_id uuid, p_vendedor_id uuid, p_venda_id uuid, p_operacao_id uuid, p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_editar boolean) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.venda_rapida_conteudo(p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_linhas jsonb) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.venda_rapida_conteudo_atual(p_venda public.vendas_balcao) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.venda_rapida_verificar_direito(p_empresa_id uuid, p_vendedor_id uuid) FROM PUBLIC;

GRANT UPDATE(preco_venda) ON TABLE public.produtos TO authenticated;
