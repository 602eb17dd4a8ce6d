-- contratos: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER contrato_agenda_config_0_valores_validos BEFORE INSERT OR UPDATE ON public.contrato_agenda_config FOR EACH ROW EXECUTE FUNCTION public.valores_validos('proxima_visita');

CREATE TRIGGER contrato_agenda_config_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.contrato_agenda_config FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('contrato_id', 'contratos', 'tecnico_id', 'empresa_usuarios', 'servico_id', 'servicos');

CREATE TRIGGER contrato_alertas_referencias_inseridas AFTER INSERT ON public.contrato_alertas REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.referencias_inseridas_mesma_empresa('contrato_id', 'contratos', 'conta_receber_id', 'contas_receber');

CREATE TRIGGER contrato_alertas_referencias_mesma_empresa BEFORE UPDATE ON public.contrato_alertas FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('contrato_id', 'contratos', 'conta_receber_id', 'contas_receber');

CREATE TRIGGER contrato_servicos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.contrato_servicos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('contrato_id', 'contratos', 'servico_id', 'servicos');

CREATE TRIGGER contratos_0_valores_validos BEFORE INSERT OR UPDATE ON public.contratos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor_recorrente', 'percentual_reajuste', 'data_inicio', 'data_fim', 'proximo_reajuste');

CREATE TRIGGER contratos_numerar BEFORE INSERT ON public.contratos FOR EACH ROW EXECUTE FUNCTION public.contratos_numerar();

CREATE TRIGGER contratos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.contratos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('cliente_id', 'clientes', 'modelo_id', 'contrato_modelos');

CREATE TRIGGER contratos_status_visitas AFTER UPDATE OF status ON public.contratos FOR EACH ROW EXECUTE FUNCTION public.contratos_status_visitas();

CREATE TRIGGER contratos_updated_at BEFORE UPDATE ON public.contratos FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.contrato_agenda_config
    ADD CONSTRAINT contrato_agenda_config_contrato_id_fkey FOREIGN KEY (contrato_id) REFERENCES public.contratos(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_agenda_config
    ADD CONSTRAINT contrato_agenda_config_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_agenda_config
    ADD CONSTRAINT contrato_agenda_config_servico_id_fkey FOREIGN KEY (servico_id) REFERENCES public.servicos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.contrato_agenda_config
    ADD CONSTRAINT contrato_agenda_config_tecnico_id_fkey FOREIGN KEY (tecnico_id) REFERENCES public.empresa_usuarios(id);

ALTER TABLE ONLY public.contrato_alertas
    ADD CONSTRAINT contrato_alertas_conta_receber_id_fkey FOREIGN KEY (conta_receber_id) REFERENCES public.contas_receber(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_alertas
    ADD CONSTRAINT contrato_alertas_contrato_id_fkey FOREIGN KEY (contrato_id) REFERENCES public.contratos(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_alertas
    ADD CONSTRAINT contrato_alertas_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_modelos
    ADD CONSTRAINT contrato_modelos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_servicos
    ADD CONSTRAINT contrato_servicos_contrato_id_fkey FOREIGN KEY (contrato_id) REFERENCES public.contratos(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_servicos
    ADD CONSTRAINT contrato_servicos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contrato_servicos
    ADD CONSTRAINT contrato_servicos_servico_id_fkey FOREIGN KEY (servico_id) REFERENCES public.servicos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.contratos
    ADD CONSTRAINT contratos_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id);

ALTER TABLE ONLY public.contratos
    ADD CONSTRAINT contratos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.contratos
    ADD CONSTRAINT contratos_modelo_id_fkey FOREIGN KEY (modelo_id) REFERENCES public.contrato_modelos(id) ON DELETE SET NULL;

CREATE POLICY contrato_agenda_config_insert ON public.contrato_agenda_config FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contrato_agenda_config_select ON public.contrato_agenda_config FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contrato_agenda_config_update ON public.contrato_agenda_config FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY contrato_alertas_select ON public.contrato_alertas FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contrato_alertas_update ON public.contrato_alertas FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY contrato_modelos_insert ON public.contrato_modelos FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contrato_modelos_select ON public.contrato_modelos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contrato_modelos_update ON public.contrato_modelos FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY contrato_servicos_select ON public.contrato_servicos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contratos_insert ON public.contratos FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contratos_select ON public.contratos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao)));

CREATE POLICY contratos_update ON public.contratos FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('contratos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

REVOKE ALL ON FUNCTION public.contratos_data_serie(p_base date, p_periodicidade text, p_n integer) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_dias_previstos(p_empresa_id uuid, p_hoje date) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_gerar_visitas(p_contrato_id uuid, p_hoje date, p_reconciliar boolean) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_meses(p_periodicidade text) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_numerar() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_passo_antes(p_base date, p_periodicidade text, p_data date) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_processar(p_empresa_id uuid, p_hoje date) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_resumo(p_resultado jsonb) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_status_visitas() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.contratos_visita_chave(p_cliente_id uuid, p_tecnico_id uuid, p_servico_id uuid, p_titulo text, p_hora_inicio time without time zone, p_hora_fim time without time zone) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.gerar_visitas_contrato(p_contrato_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.gerar_visitas_contrato(p_contrato_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.gerar_visitas_contrato(p_contrato_id uuid) TO service_role;

REVOKE ALL ON FUNCTION public.processar_contratos_recorrentes(p_empresa_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.processar_contratos_recorrentes(p_empresa_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.processar_contratos_recorrentes(p_empresa_id uuid) TO service_role;

GRANT SELECT ON TABLE public.contrato_agenda_config TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contrato_agenda_config TO service_role;

GRANT INSERT(empresa_id),UPDATE(empresa_id) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(contrato_id),UPDATE(contrato_id) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(tecnico_id),UPDATE(tecnico_id) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(servico_id),UPDATE(servico_id) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(periodicidade),UPDATE(periodicidade) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(proxima_visita),UPDATE(proxima_visita) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(hora_inicio),UPDATE(hora_inicio) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(duracao_minutos),UPDATE(duracao_minutos) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(descricao),UPDATE(descricao) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(ativo),UPDATE(ativo) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT INSERT(updated_at),UPDATE(updated_at) ON TABLE public.contrato_agenda_config TO authenticated;

GRANT SELECT ON TABLE public.contrato_alertas TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contrato_alertas TO service_role;

GRANT UPDATE(resolvido) ON TABLE public.contrato_alertas TO authenticated;

GRANT SELECT ON TABLE public.contrato_modelos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contrato_modelos TO service_role;

GRANT INSERT(empresa_id) ON TABLE public.contrato_modelos TO authenticated;

GRANT INSERT(nome),UPDATE(nome) ON TABLE public.contrato_modelos TO authenticated;

GRANT INSERT(titulo),UPDATE(titulo) ON TABLE public.contrato_modelos TO authenticated;

GRANT INSERT(clausulas),UPDATE(clausulas) ON TABLE public.contrato_modelos TO authenticated;

GRANT UPDATE(versao) ON TABLE public.contrato_modelos TO authenticated;

GRANT INSERT(updated_at),UPDATE(updated_at) ON TABLE public.contrato_modelos TO authenticated;

GRANT SELECT ON TABLE public.contrato_servicos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contrato_servicos TO service_role;

GRANT SELECT ON TABLE public.contratos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.contratos TO service_role;

GRANT INSERT(empresa_id) ON TABLE public.contratos TO authenticated;

GRANT INSERT(cliente_id) ON TABLE public.contratos TO authenticated;

GRANT INSERT(modelo_id) ON TABLE public.contratos TO authenticated;

GRANT INSERT(titulo) ON TABLE public.contratos TO authenticated;

GRANT INSERT(status),UPDATE(status) ON TABLE public.contratos TO authenticated;

GRANT INSERT(periodicidade) ON TABLE public.contratos TO authenticated;

GRANT INSERT(data_inicio) ON TABLE public.contratos TO authenticated;

GRANT INSERT(data_fim) ON TABLE public.contratos TO authenticated;

GRANT INSERT(dia_vencimento) ON TABLE public.contratos TO authenticated;

GRANT INSERT(valor_recorrente) ON TABLE public.contratos TO authenticated;

GRANT INSERT(renovacao_automatica) ON TABLE public.contratos TO authenticated;

GRANT INSERT(percentual_reajuste) ON TABLE public.contratos TO authenticated;

GRANT INSERT(proximo_reajuste) ON TABLE public.contratos TO authenticated;

GRANT INSERT(clausulas_snapshot) ON TABLE public.contratos TO authenticated;
