-- Tabelas de orcamentos: colunas, chaves, verificacoes e indices.

CREATE TABLE public.orcamento_itens (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    orcamento_id uuid NOT NULL,
    tipo text NOT NULL,
    item_ref_id uuid NOT NULL,
    descricao text NOT NULL,
    quantidade numeric(14,3) NOT NULL,
    valor_unitario numeric(14,2) NOT NULL,
    valor_total numeric(14,2) NOT NULL,
    custo_unitario numeric(14,4) DEFAULT 0 NOT NULL,
    observacao text,
    ordem integer NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT orcamento_itens_custo_unitario_check CHECK ((custo_unitario >= (0)::numeric)),
    CONSTRAINT orcamento_itens_descricao_check CHECK ((char_length(descricao) <= 1000)),
    CONSTRAINT orcamento_itens_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT orcamento_itens_ordem_check CHECK ((ordem >= 0)),
    CONSTRAINT orcamento_itens_quantidade_check CHECK ((quantidade > (0)::numeric)),
    CONSTRAINT orcamento_itens_tipo_check CHECK ((tipo = ANY (ARRAY['SERVICO'::text, 'PRODUTO'::text]))),
    CONSTRAINT orcamento_itens_valor_total_check CHECK ((valor_total >= (0)::numeric)),
    CONSTRAINT orcamento_itens_valor_unitario_check CHECK ((valor_unitario >= (0)::numeric))
);

CREATE TABLE public.orcamentos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    numero bigint NOT NULL,
    cliente_id uuid NOT NULL,
    forma_pagamento_id uuid,
    exibir_valores_unitarios boolean DEFAULT true NOT NULL,
    titulo text NOT NULL,
    descricao text,
    introducao_orcamento text,
    condicoes_comerciais text,
    texto_garantia text,
    status text DEFAULT 'RASCUNHO'::text NOT NULL,
    validade_ate date NOT NULL,
    subtotal numeric(14,2) DEFAULT 0 NOT NULL,
    desconto_valor numeric(14,2) DEFAULT 0 NOT NULL,
    valor_total numeric(14,2) DEFAULT 0 NOT NULL,
    ordem_servico_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT orcamentos_condicoes_comerciais_check CHECK ((char_length(condicoes_comerciais) <= 20000)),
    CONSTRAINT orcamentos_convertido CHECK (((status = 'CONVERTIDO'::text) OR (ordem_servico_id IS NULL))),
    CONSTRAINT orcamentos_desconto_valor_check CHECK ((desconto_valor >= (0)::numeric)),
    CONSTRAINT orcamentos_descricao_check CHECK ((char_length(descricao) <= 20000)),
    CONSTRAINT orcamentos_introducao_orcamento_check CHECK ((char_length(introducao_orcamento) <= 20000)),
    CONSTRAINT orcamentos_status_check CHECK ((status = ANY (ARRAY['RASCUNHO'::text, 'ENVIADO'::text, 'APROVADO'::text, 'RECUSADO'::text, 'EXPIRADO'::text, 'CONVERTIDO'::text]))),
    CONSTRAINT orcamentos_subtotal_check CHECK ((subtotal >= (0)::numeric)),
    CONSTRAINT orcamentos_texto_garantia_check CHECK ((char_length(texto_garantia) <= 20000)),
    CONSTRAINT orcamentos_titulo_check CHECK (((btrim(titulo) <> ''::text) AND (char_length(titulo) <= 500))),
    CONSTRAINT orcamentos_valor_total_check CHECK ((valor_total >= (0)::numeric))
);

CREATE TABLE public.orcamentos_numeracao (
    empresa_id uuid NOT NULL,
    ultimo_numero bigint NOT NULL
);

ALTER TABLE ONLY public.orcamento_itens
    ADD CONSTRAINT orcamento_itens_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.orcamentos
    ADD CONSTRAINT orcamentos_empresa_id_numero_key UNIQUE (empresa_id, numero);

ALTER TABLE ONLY public.orcamentos_numeracao
    ADD CONSTRAINT orcamentos_numeracao_pkey PRIMARY KEY (empresa_id);

ALTER TABLE ONLY public.orcamentos
    ADD CONSTRAINT orcamentos_pkey PRIMARY KEY (id);

CREATE INDEX orcamento_itens_empresa_ordem_idx ON public.orcamento_itens USING btree (empresa_id, ordem);

CREATE INDEX orcamento_itens_orcamento_idx ON public.orcamento_itens USING btree (orcamento_id, ordem);

CREATE INDEX orcamentos_cliente_idx ON public.orcamentos USING btree (cliente_id);

CREATE INDEX orcamentos_empresa_criacao_idx ON public.orcamentos USING btree (empresa_id, created_at DESC);

CREATE INDEX orcamentos_ordem_servico_idx ON public.orcamentos USING btree (ordem_servico_id) WHERE (ordem_servico_id IS NOT NULL);

ALTER TABLE public.orcamento_itens ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.orcamentos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.orcamentos_numeracao ENABLE ROW LEVEL SECURITY;
