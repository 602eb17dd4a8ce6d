-- Tabelas de catalogo: colunas, chaves, verificacoes e indices.

CREATE TABLE public.categorias_produto (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    nome text NOT NULL,
    descricao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT categorias_produto_descricao_check CHECK ((char_length(descricao) <= 2000)),
    CONSTRAINT categorias_produto_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 200)))
);

CREATE TABLE public.categorias_servico (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    nome text NOT NULL,
    descricao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT categorias_servico_descricao_check CHECK ((char_length(descricao) <= 2000)),
    CONSTRAINT categorias_servico_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 200)))
);

CREATE TABLE public.produtos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    categoria_produto_id uuid,
    nome text NOT NULL,
    descricao text,
    codigo_interno text,
    unidade text DEFAULT 'UN'::text NOT NULL,
    custo numeric(14,4) DEFAULT 0 NOT NULL,
    preco_venda numeric(14,4) DEFAULT 0 NOT NULL,
    estoque_atual numeric(14,3) DEFAULT 0 NOT NULL,
    estoque_minimo numeric(14,3) DEFAULT 0 NOT NULL,
    duplicado_de_id uuid,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT produtos_codigo_interno_check CHECK ((char_length(codigo_interno) <= 100)),
    CONSTRAINT produtos_custo_check CHECK ((custo >= (0)::numeric)),
    CONSTRAINT produtos_descricao_check CHECK ((char_length(descricao) <= 5000)),
    CONSTRAINT produtos_estoque_minimo_check CHECK ((estoque_minimo >= (0)::numeric)),
    CONSTRAINT produtos_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 300))),
    CONSTRAINT produtos_preco_venda_check CHECK ((preco_venda >= (0)::numeric)),
    CONSTRAINT produtos_unidade_check CHECK ((char_length(unidade) <= 20))
);

CREATE TABLE public.fornecedores (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    tipo_pessoa text DEFAULT 'JURIDICA'::text NOT NULL,
    nome text NOT NULL,
    nome_fantasia text,
    cpf_cnpj text,
    rg_ie text,
    telefone text,
    telefone2 text,
    email text,
    cep text,
    logradouro text,
    numero text,
    bairro text,
    cidade text,
    uf text,
    complemento text,
    referencia text,
    observacao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT fornecedores_bairro_check CHECK ((char_length(bairro) <= 200)),
    CONSTRAINT fornecedores_cep_check CHECK ((char_length(cep) <= 20)),
    CONSTRAINT fornecedores_cidade_check CHECK ((char_length(cidade) <= 200)),
    CONSTRAINT fornecedores_complemento_check CHECK ((char_length(complemento) <= 300)),
    CONSTRAINT fornecedores_cpf_cnpj_check CHECK ((char_length(cpf_cnpj) <= 30)),
    CONSTRAINT fornecedores_email_check CHECK ((char_length(email) <= 320)),
    CONSTRAINT fornecedores_logradouro_check CHECK ((char_length(logradouro) <= 300)),
    CONSTRAINT fornecedores_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 300))),
    CONSTRAINT fornecedores_nome_fantasia_check CHECK ((char_length(nome_fantasia) <= 300)),
    CONSTRAINT fornecedores_numero_check CHECK ((char_length(numero) <= 30)),
    CONSTRAINT fornecedores_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT fornecedores_referencia_check CHECK ((char_length(referencia) <= 300)),
    CONSTRAINT fornecedores_rg_ie_check CHECK ((char_length(rg_ie) <= 30)),
    CONSTRAINT fornecedores_telefone2_check CHECK ((char_length(telefone2) <= 40)),
    CONSTRAINT fornecedores_telefone_check CHECK ((char_length(telefone) <= 40)),
    CONSTRAINT fornecedores_tipo_pessoa_check CHECK ((tipo_pessoa = ANY (ARRAY['FISICA'::text, 'JURIDICA'::text]))),
    CONSTRAINT fornecedores_uf_check CHECK ((char_length(uf) <= 2))
);

CREATE TABLE public.servicos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    categoria_servico_id uuid,
    nome text NOT NULL,
    descricao text,
    valor_padrao numeric(14,2) DEFAULT 0 NOT NULL,
    duracao_estimada_min integer,
    duplicado_de_id uuid,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT servicos_descricao_check CHECK ((char_length(descricao) <= 5000)),
    CONSTRAINT servicos_duracao_estimada_min_check CHECK ((duracao_estimada_min >= 0)),
    CONSTRAINT servicos_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 300))),
    CONSTRAINT servicos_valor_padrao_check CHECK ((valor_padrao >= (0)::numeric))
);

ALTER TABLE ONLY public.categorias_produto
    ADD CONSTRAINT categorias_produto_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.categorias_servico
    ADD CONSTRAINT categorias_servico_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.fornecedores
    ADD CONSTRAINT fornecedores_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.produtos
    ADD CONSTRAINT produtos_empresa_id_id_key UNIQUE (empresa_id, id);

ALTER TABLE ONLY public.produtos
    ADD CONSTRAINT produtos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.servicos
    ADD CONSTRAINT servicos_pkey PRIMARY KEY (id);

CREATE INDEX categorias_produto_empresa_nome_idx ON public.categorias_produto USING btree (empresa_id, nome);

CREATE INDEX categorias_servico_empresa_nome_idx ON public.categorias_servico USING btree (empresa_id, nome);

CREATE INDEX fornecedores_empresa_nome_idx ON public.fornecedores USING btree (empresa_id, nome);

CREATE INDEX produtos_categoria_idx ON public.produtos USING btree (categoria_produto_id) WHERE (categoria_produto_id IS NOT NULL);

CREATE UNIQUE INDEX produtos_empresa_codigo_idx ON public.produtos USING btree (empresa_id, codigo_interno) WHERE (codigo_interno IS NOT NULL);

CREATE INDEX produtos_empresa_nome_idx ON public.produtos USING btree (empresa_id, nome);

CREATE INDEX servicos_categoria_idx ON public.servicos USING btree (categoria_servico_id) WHERE (categoria_servico_id IS NOT NULL);

CREATE INDEX servicos_empresa_nome_idx ON public.servicos USING btree (empresa_id, nome);

ALTER TABLE public.categorias_produto ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.categorias_servico ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.fornecedores ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.produtos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.servicos ENABLE ROW LEVEL SECURITY;
