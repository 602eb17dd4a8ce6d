-- agenda: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER agendamento_lembretes_0_valores_validos BEFORE INSERT OR UPDATE ON public.agendamento_lembretes FOR EACH ROW EXECUTE FUNCTION public.valores_validos('lembrar_em');

CREATE TRIGGER agendamento_lembretes_mesma_empresa BEFORE INSERT OR UPDATE ON public.agendamento_lembretes FOR EACH ROW EXECUTE FUNCTION public.agenda_mesma_empresa();

CREATE TRIGGER agendamentos_0_valores_validos BEFORE INSERT OR UPDATE ON public.agendamentos FOR EACH ROW WHEN (((new.data_agendada < '2000-01-01'::date) OR (new.data_agendada > '2100-12-31'::date) OR (new.data_prevista < '2000-01-01'::date) OR (new.data_prevista > '2100-12-31'::date))) EXECUTE FUNCTION public.valores_validos('data_agendada', 'data_prevista');

CREATE TRIGGER agendamentos_agenda_chave BEFORE INSERT ON public.agendamentos FOR EACH ROW EXECUTE FUNCTION public.agendamentos_agenda_chave();

CREATE TRIGGER agendamentos_contrato_inserido_mesma_empresa AFTER INSERT ON public.agendamentos REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.referencias_inseridas_mesma_empresa('contrato_id', 'contratos');

CREATE TRIGGER agendamentos_contrato_mesma_empresa BEFORE UPDATE ON public.agendamentos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('contrato_id', 'contratos');

CREATE TRIGGER agendamentos_duracao BEFORE INSERT OR UPDATE OF hora_inicio, hora_fim ON public.agendamentos FOR EACH ROW EXECUTE FUNCTION public.agendamentos_duracao();

CREATE TRIGGER agendamentos_inseridos_mesma_empresa AFTER INSERT ON public.agendamentos REFERENCING NEW TABLE AS novas FOR EACH STATEMENT EXECUTE FUNCTION public.agendamentos_inseridos_mesma_empresa();

CREATE TRIGGER agendamentos_mesma_empresa BEFORE UPDATE ON public.agendamentos FOR EACH ROW EXECUTE FUNCTION public.agenda_mesma_empresa();

CREATE TRIGGER agendamentos_updated_at BEFORE UPDATE ON public.agendamentos FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.agenda_configuracoes
    ADD CONSTRAINT agenda_configuracoes_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.agendamento_lembretes
    ADD CONSTRAINT agendamento_lembretes_agendamento_id_fkey FOREIGN KEY (agendamento_id) REFERENCES public.agendamentos(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.agendamento_lembretes
    ADD CONSTRAINT agendamento_lembretes_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.agendamentos
    ADD CONSTRAINT agendamentos_cliente_id_fkey FOREIGN KEY (cliente_id) REFERENCES public.clientes(id);

ALTER TABLE ONLY public.agendamentos
    ADD CONSTRAINT agendamentos_contrato_id_fkey FOREIGN KEY (contrato_id) REFERENCES public.contratos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.agendamentos
    ADD CONSTRAINT agendamentos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.agendamentos
    ADD CONSTRAINT agendamentos_servico_id_fkey FOREIGN KEY (servico_id) REFERENCES public.servicos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.agendamentos
    ADD CONSTRAINT agendamentos_tecnico_id_fkey FOREIGN KEY (tecnico_id) REFERENCES public.empresa_usuarios(id);

CREATE POLICY agenda_configuracoes_insert ON public.agenda_configuracoes FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao)));

CREATE POLICY agenda_configuracoes_select ON public.agenda_configuracoes FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY agenda_configuracoes_update ON public.agenda_configuracoes FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY agendamento_lembretes_delete ON public.agendamento_lembretes FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (EXISTS ( SELECT 1
   FROM public.agendamentos a
  WHERE ((a.id = agendamento_lembretes.agendamento_id) AND (a.tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))))))));

CREATE POLICY agendamento_lembretes_insert ON public.agendamento_lembretes FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (EXISTS ( SELECT 1
   FROM public.agendamentos a
  WHERE ((a.id = agendamento_lembretes.agendamento_id) AND (a.tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))))))));

CREATE POLICY agendamento_lembretes_select ON public.agendamento_lembretes FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (EXISTS ( SELECT 1
   FROM public.agendamentos a
  WHERE ((a.id = agendamento_lembretes.agendamento_id) AND (a.tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))))))));

CREATE POLICY agendamento_lembretes_update ON public.agendamento_lembretes FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (EXISTS ( SELECT 1
   FROM public.agendamentos a
  WHERE ((a.id = agendamento_lembretes.agendamento_id) AND (a.tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))))))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY agendamentos_delete ON public.agendamentos FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))));

CREATE POLICY agendamentos_insert ON public.agendamentos FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))));

CREATE POLICY agendamentos_select ON public.agendamentos FOR SELECT TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))));

CREATE POLICY agendamentos_update ON public.agendamentos FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('agenda'::text) AS has_permissao) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id))))) WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.ve_agenda_de_todos() AS ve_agenda_de_todos) OR (tecnico_id = ( SELECT public.current_empresa_usuario_id() AS current_empresa_usuario_id)))));

REVOKE ALL ON FUNCTION public.agenda_mesma_empresa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.agendamento_visivel(p_agendamento_id uuid) FROM PUBLIC;

REVOKE ALL ON FUNCTION public.agendamentos_agenda_chave() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.agendamentos_duracao() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.agendamentos_inseridos_mesma_empresa() FROM PUBLIC;

REVOKE ALL ON FUNCTION public.salvar_agendamento(p_agendamento jsonb, p_lembrete jsonb, p_manter_lembrete boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.salvar_agendamento(p_agendamento jsonb, p_lembrete jsonb, p_manter_lembrete boolean) TO authenticated;

REVOKE ALL ON FUNCTION public.ve_agenda_de_todos() FROM PUBLIC;
GRANT ALL ON FUNCTION public.ve_agenda_de_todos() TO authenticated;
GRANT ALL ON FUNCTION public.ve_agenda_de_todos() TO service_role;

GRANT SELECT,INSERT,UPDATE ON TABLE public.agenda_configuracoes TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.agenda_configuracoes TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.agendamento_lembretes TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.agendamento_lembretes TO service_role;

GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.agendamentos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.agendamentos TO service_role;
