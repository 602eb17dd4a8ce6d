-- comissoes: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

ALTER TABLE ONLY public.comissoes_lancadas
    ADD CONSTRAINT comissoes_lancadas_despesa_id_fkey FOREIGN KEY (despesa_id) REFERENCES public.despesas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.comissoes_lancadas
    ADD CONSTRAINT comissoes_lancadas_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.comissoes_lancadas
    ADD CONSTRAINT comissoes_lancadas_funcionario_id_fkey FOREIGN KEY (funcionario_id) REFERENCES public.empresa_usuarios(id) ON DELETE SET NULL;

CREATE POLICY comissoes_lancadas_select ON public.comissoes_lancadas FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

REVOKE ALL ON FUNCTION public.calcular_comissao_funcionario(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric) FROM PUBLIC;
GRANT ALL ON FUNCTION public.calcular_comissao_funcionario(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric) TO authenticated;
GRANT ALL ON FUNCTION public.calcular_comissao_funcionario(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric) TO service_role;

REVOKE ALL ON FUNCTION public.comissao_calcular_interno(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.comissao_verificar(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_percentual numeric) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.gerar_despesa_comissao(p_operacao_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric, p_descricao text, p_vencimento date, p_pago boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.gerar_despesa_comissao(p_operacao_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric, p_descricao text, p_vencimento date, p_pago boolean) TO authenticated;
GRANT ALL ON FUNCTION public.gerar_despesa_comissao(p_operacao_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric, p_descricao text, p_vencimento date, p_pago boolean) TO service_role;

GRANT SELECT ON TABLE public.comissoes_lancadas TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.comissoes_lancadas TO service_role;
