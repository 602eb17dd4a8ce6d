-- tarefas: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

ALTER TABLE ONLY jobs.contratos_processados
    ADD CONSTRAINT contratos_processados_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

REVOKE ALL ON FUNCTION jobs.chamar_funcao(p_funcao text, p_corpo jsonb) FROM PUBLIC;

REVOKE ALL ON FUNCTION jobs.enviar_fila_http() FROM PUBLIC;

REVOKE ALL ON FUNCTION jobs.indicadores_consolidar_itens(p_limite integer) FROM PUBLIC;

REVOKE ALL ON FUNCTION jobs.limpar_fila_http() FROM PUBLIC;

REVOKE ALL ON FUNCTION jobs.marcar_contas_vencidas(p_hoje date) FROM PUBLIC;

REVOKE ALL ON FUNCTION jobs.processar_contratos() FROM PUBLIC;

REVOKE ALL ON FUNCTION jobs.processar_exclusoes() FROM PUBLIC;
