-- Tabelas de vendas: colunas, chaves, verificacoes e indices.

CREATE TABLE public.venda_balcao_itens (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    venda_id uuid NOT NULL,
    tipo text NOT NULL,
    produto_id uuid,
    servico_id uuid,
    quantidade numeric(14,3) NOT NULL,
    valor_unitario numeric(14,2) NOT NULL,
    valor_total numeric(14,2) NOT NULL,
    ordem integer DEFAULT 0 NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    empresa_id uuid NOT NULL,
    CONSTRAINT venda_balcao_itens_quantidade_check CHECK ((quantidade > (0)::numeric)),
    CONSTRAINT venda_balcao_itens_tipo CHECK (((tipo = 'PRODUTO'::text) = (produto_id IS NOT NULL))),
    CONSTRAINT venda_balcao_itens_tipo_check CHECK ((tipo = ANY (ARRAY['PRODUTO'::text, 'SERVICO'::text]))),
    CONSTRAINT venda_balcao_itens_um_item CHECK (((produto_id IS NULL) <> (servico_id IS NULL))),
    CONSTRAINT venda_balcao_itens_valor_total_check CHECK ((valor_total >= (0)::numeric)),
    CONSTRAINT venda_balcao_itens_valor_unitario_check CHECK ((valor_unitario >= (0)::numeric))
);

CREATE TABLE public.vendas_balcao (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    operacao_id uuid,
    cliente_id uuid,
    vendedor_id uuid,
    forma_pagamento_id uuid,
    valor_total numeric(14,2) DEFAULT 0 NOT NULL,
    observacao text,
    data_venda timestamp with time zone DEFAULT now() NOT NULL,
    ativo boolean DEFAULT true NOT NULL,
    estoque_estornado boolean DEFAULT false NOT NULL,
    motivo_cancelamento text,
    cancelada_em timestamp with time zone,
    cancelada_por uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT vendas_balcao_motivo_cancelamento_check CHECK ((char_length(motivo_cancelamento) <= 2000)),
    CONSTRAINT vendas_balcao_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT vendas_balcao_valor_total_check CHECK ((valor_total >= (0)::numeric))
);

ALTER TABLE ONLY public.venda_balcao_itens
    ADD CONSTRAINT venda_balcao_itens_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_empresa_operacao_key UNIQUE (empresa_id, operacao_id);

ALTER TABLE ONLY public.vendas_balcao
    ADD CONSTRAINT vendas_balcao_pkey PRIMARY KEY (id);

CREATE INDEX venda_balcao_itens_empresa_idx ON public.venda_balcao_itens USING btree (empresa_id);

CREATE INDEX venda_balcao_itens_produto_idx ON public.venda_balcao_itens USING btree (produto_id) WHERE (produto_id IS NOT NULL);

CREATE INDEX venda_balcao_itens_venda_idx ON public.venda_balcao_itens USING btree (venda_id, ordem);

CREATE INDEX vendas_balcao_ativas_data_idx ON public.vendas_balcao USING btree (empresa_id, data_venda) INCLUDE (valor_total) WHERE ativo;

CREATE INDEX vendas_balcao_cliente_idx ON public.vendas_balcao USING btree (cliente_id) WHERE (cliente_id IS NOT NULL);

CREATE INDEX vendas_balcao_empresa_data_idx ON public.vendas_balcao USING btree (empresa_id, data_venda DESC);

ALTER TABLE public.venda_balcao_itens ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.vendas_balcao ENABLE ROW LEVEL SECURITY;
