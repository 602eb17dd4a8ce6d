-- indicadores: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER indicadores_itens_ano_0_valores_validos BEFORE INSERT OR UPDATE ON public.indicadores_itens_ano FOR EACH ROW WHEN (((new.ano < '2000-01-01'::date) OR (new.ano > '2100-12-31'::date))) EXECUTE FUNCTION public.valores_validos('ano');

CREATE TRIGGER indicadores_itens_mes_0_valores_validos BEFORE INSERT OR UPDATE ON public.indicadores_itens_mes FOR EACH ROW WHEN (((new.mes < '2000-01-01'::date) OR (new.mes > '2100-12-31'::date))) EXECUTE FUNCTION public.valores_validos('mes');

CREATE TRIGGER indicadores_itens_pendentes_0_valores_validos BEFORE INSERT OR UPDATE ON public.indicadores_itens_pendentes FOR EACH ROW WHEN (((new.mes < '2000-01-01'::date) OR (new.mes > '2100-12-31'::date))) EXECUTE FUNCTION public.valores_validos('mes');

ALTER TABLE ONLY public.dashboard_configuracoes
    ADD CONSTRAINT dashboard_configuracoes_auth_user_id_fkey FOREIGN KEY (auth_user_id) REFERENCES auth.users(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.dashboard_configuracoes
    ADD CONSTRAINT dashboard_configuracoes_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.indicadores_itens_ano
    ADD CONSTRAINT indicadores_itens_ano_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.indicadores_itens_mes
    ADD CONSTRAINT indicadores_itens_mes_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

CREATE POLICY dashboard_configuracoes_insert ON public.dashboard_configuracoes FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (auth_user_id = ( SELECT auth.uid() AS uid))));

CREATE POLICY dashboard_configuracoes_select ON public.dashboard_configuracoes FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (auth_user_id = ( SELECT auth.uid() AS uid))));

CREATE POLICY dashboard_configuracoes_update ON public.dashboard_configuracoes FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (auth_user_id = ( SELECT auth.uid() AS uid)))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (auth_user_id = ( SELECT auth.uid() AS uid))));

REVOKE ALL ON FUNCTION public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.indicadores_itens_linhas_os_alteradas() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_itens_ordens_alteradas() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_itens_reconstruir(p_empresa_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_itens_venda_itens_alterados() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_itens_vendas_alteradas() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_lancamentos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_lucratividade(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.indicadores_lucratividade(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.indicadores_lucratividade(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.indicadores_mais_vendidos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_tipo text, p_fuso text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_ordens(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_ordens_periodo(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_vendas(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_fuso text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.indicadores_verificar(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) FROM PUBLIC;

GRANT SELECT,INSERT,UPDATE ON TABLE public.dashboard_configuracoes TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.dashboard_configuracoes TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.indicadores_itens_ano TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.indicadores_itens_mes TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.indicadores_itens_pendentes TO service_role;
