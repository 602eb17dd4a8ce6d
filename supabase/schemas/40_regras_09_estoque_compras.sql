-- estoque compras: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER compras_produtos_0_valores_validos BEFORE INSERT OR UPDATE ON public.compras_produtos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor_total', 'data_compra', 'data_recebimento', 'primeiro_vencimento');

CREATE TRIGGER compras_produtos_antes_excluir BEFORE DELETE ON public.compras_produtos FOR EACH ROW EXECUTE FUNCTION public.compras_produtos_antes_excluir();

CREATE TRIGGER compras_produtos_cancelar_contas AFTER UPDATE OF ativo, status ON public.compras_produtos FOR EACH ROW EXECUTE FUNCTION public.compras_produtos_cancelar_contas();

CREATE TRIGGER compras_produtos_itens_0_valores_validos BEFORE INSERT OR UPDATE ON public.compras_produtos_itens FOR EACH ROW EXECUTE FUNCTION public.valores_validos('quantidade', 'valor_unitario', 'valor_total');

CREATE TRIGGER compras_produtos_itens_limitar BEFORE INSERT ON public.compras_produtos_itens FOR EACH ROW EXECUTE FUNCTION public.compras_produtos_itens_limitar();

CREATE TRIGGER compras_produtos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.compras_produtos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('fornecedor_id', 'fornecedores');

CREATE TRIGGER compras_produtos_updated_at BEFORE UPDATE ON public.compras_produtos FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER estoque_movimentos_0_valores_validos BEFORE INSERT OR UPDATE ON public.estoque_movimentos FOR EACH ROW WHEN (((new.quantidade = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.estoque_anterior = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.estoque_posterior = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])))) EXECUTE FUNCTION public.valores_validos('quantidade', 'estoque_anterior', 'estoque_posterior');

ALTER TABLE ONLY public.compras_produtos
    ADD CONSTRAINT compras_produtos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.compras_produtos
    ADD CONSTRAINT compras_produtos_fornecedor_id_fkey FOREIGN KEY (fornecedor_id) REFERENCES public.fornecedores(id);

ALTER TABLE ONLY public.compras_produtos_itens
    ADD CONSTRAINT compras_produtos_itens_compra_id_fkey FOREIGN KEY (compra_id) REFERENCES public.compras_produtos(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.compras_produtos_itens
    ADD CONSTRAINT compras_produtos_itens_produto_id_fkey FOREIGN KEY (produto_id) REFERENCES public.produtos(id);

ALTER TABLE ONLY public.estoque_movimentos
    ADD CONSTRAINT estoque_movimentos_empresa_id_produto_id_fkey FOREIGN KEY (empresa_id, produto_id) REFERENCES public.produtos(empresa_id, id) ON DELETE CASCADE;

CREATE POLICY compras_produtos_delete ON public.compras_produtos FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('compras_produtos'::text) AS has_permissao)));

CREATE POLICY compras_produtos_itens_select ON public.compras_produtos_itens FOR SELECT TO authenticated USING ((EXISTS ( SELECT 1
   FROM public.compras_produtos c
  WHERE ((c.id = compras_produtos_itens.compra_id) AND (c.empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id))))));

CREATE POLICY compras_produtos_select ON public.compras_produtos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('compras_produtos'::text) AS has_permissao)));

CREATE POLICY compras_produtos_update ON public.compras_produtos FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('compras_produtos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY estoque_movimentos_select ON public.estoque_movimentos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('estoque'::text) AS has_permissao) OR ( SELECT public.has_permissao('produtos'::text) AS has_permissao))));

REVOKE ALL ON FUNCTION public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text) TO authenticated;
GRANT ALL ON FUNCTION public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text) TO service_role;

REVOKE ALL ON FUNCTION public.compras_produtos_antes_excluir() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.compras_produtos_cancelar_contas() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.compras_produtos_itens_limitar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.compras_produtos_restaurar_contas(p_compra_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.devolver_compra_estoque(p_compra_id uuid, p_motivo text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.devolver_compra_estoque(p_compra_id uuid, p_motivo text) TO authenticated;
GRANT ALL ON FUNCTION public.devolver_compra_estoque(p_compra_id uuid, p_motivo text) TO service_role;

REVOKE ALL ON FUNCTION public.estoque_movimentar(p_empresa_id uuid, p_produto_id uuid, p_delta numeric, p_tipo text, p_origem_tipo text, p_origem_id uuid, p_observacao text, p_mensagem_falta text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.estoque_movimentar_varios(p_empresa_id uuid, p_produtos uuid[], p_deltas numeric[], p_tipos text[], p_origem_tipo text, p_origem_id uuid, p_observacao text, p_mensagem_falta text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.estoque_reservado_por_produto() FROM PUBLIC;
GRANT ALL ON FUNCTION public.estoque_reservado_por_produto() TO authenticated;
GRANT ALL ON FUNCTION public.estoque_reservado_por_produto() TO service_role;

REVOKE ALL ON FUNCTION public.estoque_saldos_legiveis() FROM PUBLIC;
GRANT ALL ON FUNCTION public.estoque_saldos_legiveis() TO authenticated;
GRANT ALL ON FUNCTION public.estoque_saldos_legiveis() TO service_role;

REVOKE ALL ON FUNCTION public.ordens_servico_estoque_ao_reabrir() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_ajustar_estoque(p_ordem_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_baixar_estoque(p_ordem_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_estornar_estoque(p_ordem_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.os_verificar_estoque(p_empresa_id uuid, p_ordem_id uuid, p_status text, p_ativo boolean, p_produtos jsonb) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) TO authenticated;
GRANT ALL ON FUNCTION public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) TO service_role;

GRANT SELECT,DELETE ON TABLE public.compras_produtos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.compras_produtos TO service_role;

GRANT UPDATE(ativo) ON TABLE public.compras_produtos TO authenticated;

GRANT SELECT ON TABLE public.compras_produtos_itens TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.compras_produtos_itens TO service_role;

GRANT SELECT ON TABLE public.estoque_movimentos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.estoque_movimentos TO service_role;

GRANT UPDATE(estoque_minimo) ON TABLE public.produtos TO authenticated;

GRANT SELECT ON TABLE public.estoque_relatorio_giro TO authenticated;
GRANT SELECT ON TABLE public.estoque_relatorio_giro TO service_role;

GRANT SELECT ON TABLE public.estoque_saldos TO authenticated;
GRANT SELECT ON TABLE public.estoque_saldos TO service_role;
