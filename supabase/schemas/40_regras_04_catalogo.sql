-- catalogo: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.

CREATE TRIGGER categorias_produto_updated_at BEFORE UPDATE ON public.categorias_produto FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER categorias_servico_updated_at BEFORE UPDATE ON public.categorias_servico FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER fornecedores_updated_at BEFORE UPDATE ON public.fornecedores FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER produtos_0_valores_validos BEFORE INSERT OR UPDATE ON public.produtos FOR EACH ROW WHEN (((new.preco_venda = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.custo = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.estoque_atual = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])) OR (new.estoque_minimo = ANY (ARRAY['NaN'::numeric, 'Infinity'::numeric, '-Infinity'::numeric])))) EXECUTE FUNCTION public.valores_validos('preco_venda', 'custo', 'estoque_atual', 'estoque_minimo');

CREATE TRIGGER produtos_codigo_interno BEFORE INSERT OR UPDATE OF codigo_interno ON public.produtos FOR EACH ROW EXECUTE FUNCTION public.produtos_codigo_interno();

CREATE TRIGGER produtos_referencias_mesma_empresa BEFORE INSERT ON public.produtos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('categoria_produto_id', 'categorias_produto', 'duplicado_de_id', 'produtos');

CREATE TRIGGER produtos_referencias_mesma_empresa_alterada BEFORE UPDATE ON public.produtos FOR EACH ROW WHEN (((new.categoria_produto_id IS DISTINCT FROM old.categoria_produto_id) OR (new.duplicado_de_id IS DISTINCT FROM old.duplicado_de_id))) EXECUTE FUNCTION public.referencias_mesma_empresa('categoria_produto_id', 'categorias_produto', 'duplicado_de_id', 'produtos');

CREATE TRIGGER produtos_updated_at BEFORE UPDATE ON public.produtos FOR EACH ROW WHEN ((new.updated_at IS DISTINCT FROM now())) EXECUTE FUNCTION public.tocar_updated_at();

CREATE TRIGGER servicos_0_valores_validos BEFORE INSERT OR UPDATE ON public.servicos FOR EACH ROW EXECUTE FUNCTION public.valores_validos('valor_padrao');

CREATE TRIGGER servicos_referencias_mesma_empresa BEFORE INSERT OR UPDATE ON public.servicos FOR EACH ROW EXECUTE FUNCTION public.referencias_mesma_empresa('categoria_servico_id', 'categorias_servico', 'duplicado_de_id', 'servicos');

CREATE TRIGGER servicos_updated_at BEFORE UPDATE ON public.servicos FOR EACH ROW EXECUTE FUNCTION public.tocar_updated_at();

ALTER TABLE ONLY public.categorias_produto
    ADD CONSTRAINT categorias_produto_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.categorias_servico
    ADD CONSTRAINT categorias_servico_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.fornecedores
    ADD CONSTRAINT fornecedores_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.produtos
    ADD CONSTRAINT produtos_categoria_produto_id_fkey FOREIGN KEY (categoria_produto_id) REFERENCES public.categorias_produto(id);

ALTER TABLE ONLY public.produtos
    ADD CONSTRAINT produtos_duplicado_de_id_fkey FOREIGN KEY (duplicado_de_id) REFERENCES public.produtos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.produtos
    ADD CONSTRAINT produtos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.servicos
    ADD CONSTRAINT servicos_categoria_servico_id_fkey FOREIGN KEY (categoria_servico_id) REFERENCES public.categorias_servico(id);

ALTER TABLE ONLY public.servicos
    ADD CONSTRAINT servicos_duplicado_de_id_fkey FOREIGN KEY (duplicado_de_id) REFERENCES public.servicos(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.servicos
    ADD CONSTRAINT servicos_empresa_id_fkey FOREIGN KEY (empresa_id) REFERENCES public.empresas(id) ON DELETE CASCADE;

CREATE POLICY categorias_produto_insert ON public.categorias_produto FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('categorias_produtos'::text) AS has_permissao)));

CREATE POLICY categorias_produto_select ON public.categorias_produto FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY categorias_produto_update ON public.categorias_produto FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('categorias_produtos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY categorias_servico_insert ON public.categorias_servico FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('categorias_servicos'::text) AS has_permissao)));

CREATE POLICY categorias_servico_select ON public.categorias_servico FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY categorias_servico_update ON public.categorias_servico FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('categorias_servicos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY fornecedores_delete ON public.fornecedores FOR DELETE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('fornecedores'::text) AS has_permissao)));

CREATE POLICY fornecedores_insert ON public.fornecedores FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('fornecedores'::text) AS has_permissao)));

CREATE POLICY fornecedores_select ON public.fornecedores FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY fornecedores_update ON public.fornecedores FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('fornecedores'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY produtos_insert ON public.produtos FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND (( SELECT public.has_permissao('produtos'::text) AS has_permissao) OR ( SELECT public.has_permissao('compras_produtos'::text) AS has_permissao))));

CREATE POLICY produtos_select ON public.produtos FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY produtos_update ON public.produtos FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('produtos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY servicos_insert ON public.servicos FOR INSERT TO authenticated WITH CHECK (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('servicos'::text) AS has_permissao)));

CREATE POLICY servicos_select ON public.servicos FOR SELECT TO authenticated USING ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

CREATE POLICY servicos_update ON public.servicos FOR UPDATE TO authenticated USING (((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)) AND ( SELECT public.has_permissao('servicos'::text) AS has_permissao))) WITH CHECK ((empresa_id = ( SELECT public.current_empresa_id() AS current_empresa_id)));

REVOKE ALL ON FUNCTION public.produtos_codigo_interno() FROM PUBLIC;

GRANT SELECT,INSERT ON TABLE public.categorias_produto TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.categorias_produto TO service_role;

GRANT UPDATE(nome) ON TABLE public.categorias_produto TO authenticated;

GRANT UPDATE(descricao) ON TABLE public.categorias_produto TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.categorias_produto TO authenticated;

GRANT SELECT,INSERT ON TABLE public.categorias_servico TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.categorias_servico TO service_role;

GRANT UPDATE(nome) ON TABLE public.categorias_servico TO authenticated;

GRANT UPDATE(descricao) ON TABLE public.categorias_servico TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.categorias_servico TO authenticated;

GRANT SELECT,INSERT ON TABLE public.produtos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.produtos TO service_role;

GRANT UPDATE(categoria_produto_id) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(nome) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(descricao) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(codigo_interno) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(unidade) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(custo) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(duplicado_de_id) ON TABLE public.produtos TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.produtos TO authenticated;

GRANT SELECT,INSERT,DELETE ON TABLE public.fornecedores TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.fornecedores TO service_role;

GRANT UPDATE(tipo_pessoa) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(nome) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(nome_fantasia) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(cpf_cnpj) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(rg_ie) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(telefone) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(telefone2) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(email) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(cep) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(logradouro) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(numero) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(bairro) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(cidade) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(uf) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(complemento) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(referencia) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(observacao) ON TABLE public.fornecedores TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.fornecedores TO authenticated;

GRANT SELECT,INSERT ON TABLE public.servicos TO authenticated;
GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE public.servicos TO service_role;

GRANT UPDATE(categoria_servico_id) ON TABLE public.servicos TO authenticated;

GRANT UPDATE(nome) ON TABLE public.servicos TO authenticated;

GRANT UPDATE(descricao) ON TABLE public.servicos TO authenticated;

GRANT UPDATE(valor_padrao) ON TABLE public.servicos TO authenticated;

GRANT UPDATE(duracao_estimada_min) ON TABLE public.servicos TO authenticated;

GRANT UPDATE(duplicado_de_id) ON TABLE public.servicos TO authenticated;

GRANT UPDATE(ativo) ON TABLE public.servicos TO authenticated;
