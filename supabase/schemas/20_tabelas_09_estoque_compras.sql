-- Tabelas de estoque compras: colunas, chaves, verificacoes e indices.

CREATE TABLE public.compras_produtos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    fornecedor_id uuid NOT NULL,
    numero_documento text,
    data_compra date NOT NULL,
    data_recebimento date,
    status text DEFAULT 'PENDENTE'::text NOT NULL,
    valor_total numeric(14,2) DEFAULT 0 NOT NULL,
    tipo_pagamento text DEFAULT 'A_VISTA'::text NOT NULL,
    quantidade_parcelas integer DEFAULT 1 NOT NULL,
    primeiro_vencimento date,
    observacao text,
    ativo boolean DEFAULT true NOT NULL,
    estoque_aplicado boolean DEFAULT false NOT NULL,
    estoque_devolvido boolean DEFAULT false NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT compras_produtos_numero_documento_check CHECK ((char_length(numero_documento) <= 100)),
    CONSTRAINT compras_produtos_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT compras_produtos_quantidade_parcelas_check CHECK (((quantidade_parcelas >= 1) AND (quantidade_parcelas <= 60))),
    CONSTRAINT compras_produtos_status_check CHECK ((status = ANY (ARRAY['PENDENTE'::text, 'RECEBIDA'::text, 'CANCELADA'::text]))),
    CONSTRAINT compras_produtos_tipo_pagamento_check CHECK ((tipo_pagamento = ANY (ARRAY['A_VISTA'::text, 'FATURADA'::text]))),
    CONSTRAINT compras_produtos_valor_total_check CHECK ((valor_total >= (0)::numeric))
);

CREATE TABLE public.compras_produtos_itens (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    compra_id uuid NOT NULL,
    produto_id uuid NOT NULL,
    quantidade numeric(14,3) NOT NULL,
    valor_unitario numeric(14,4) DEFAULT 0 NOT NULL,
    valor_total numeric(14,2) DEFAULT 0 NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT compras_produtos_itens_quantidade_check CHECK ((quantidade > (0)::numeric)),
    CONSTRAINT compras_produtos_itens_valor_total_check CHECK ((valor_total >= (0)::numeric)),
    CONSTRAINT compras_produtos_itens_valor_unitario_check CHECK ((valor_unitario >= (0)::numeric))
);

CREATE TABLE public.estoque_movimentos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    produto_id uuid NOT NULL,
    tipo text NOT NULL,
    quantidade numeric(14,3) NOT NULL,
    estoque_anterior numeric(14,3) NOT NULL,
    estoque_posterior numeric(14,3) NOT NULL,
    origem_tipo text,
    origem_id uuid,
    observacao text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT estoque_movimentos_tipo_check CHECK ((tipo ~ '^[A-Z_]{1,40}$'::text))
);

ALTER TABLE ONLY public.compras_produtos_itens
    ADD CONSTRAINT compras_produtos_itens_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.compras_produtos
    ADD CONSTRAINT compras_produtos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.estoque_movimentos
    ADD CONSTRAINT estoque_movimentos_pkey PRIMARY KEY (id);

CREATE INDEX compras_produtos_empresa_data_idx ON public.compras_produtos USING btree (empresa_id, data_compra DESC);

CREATE INDEX compras_produtos_fornecedor_idx ON public.compras_produtos USING btree (fornecedor_id);

CREATE INDEX compras_produtos_itens_compra_idx ON public.compras_produtos_itens USING btree (compra_id, created_at DESC);

CREATE INDEX compras_produtos_itens_produto_idx ON public.compras_produtos_itens USING btree (produto_id);

CREATE INDEX estoque_movimentos_empresa_idx ON public.estoque_movimentos USING btree (empresa_id, created_at DESC);

CREATE INDEX estoque_movimentos_origem_idx ON public.estoque_movimentos USING btree (origem_tipo, origem_id);

CREATE INDEX estoque_movimentos_produto_idx ON public.estoque_movimentos USING btree (produto_id, created_at DESC);

ALTER TABLE public.compras_produtos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.compras_produtos_itens ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.estoque_movimentos ENABLE ROW LEVEL SECURITY;
