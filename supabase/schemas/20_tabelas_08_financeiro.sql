-- Tabelas de financeiro: colunas, chaves, verificacoes e indices.

CREATE TABLE public.despesas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    fornecedor_id uuid,
    conta_id uuid,
    forma_pagamento_id uuid,
    compra_id uuid,
    descricao text NOT NULL,
    categoria text,
    subcategoria text,
    data_despesa date,
    vencimento date,
    data_pagamento date,
    valor_total numeric(14,2) DEFAULT 0 NOT NULL,
    valor_pago numeric(14,2) DEFAULT 0 NOT NULL,
    duplicado_de_id uuid,
    status text DEFAULT 'PENDENTE'::text NOT NULL,
    observacao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT despesas_categoria_check CHECK ((char_length(categoria) <= 200)),
    CONSTRAINT despesas_descricao_check CHECK (((btrim(descricao) <> ''::text) AND (char_length(descricao) <= 500))),
    CONSTRAINT despesas_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT despesas_status_check CHECK ((status = ANY (ARRAY['PENDENTE'::text, 'PARCIAL'::text, 'PAGO'::text, 'CANCELADO'::text]))),
    CONSTRAINT despesas_subcategoria_check CHECK ((char_length(subcategoria) <= 200)),
    CONSTRAINT despesas_valor_pago_check CHECK ((valor_pago >= (0)::numeric)),
    CONSTRAINT despesas_valor_total_check CHECK ((valor_total >= (0)::numeric))
);

CREATE TABLE public.contas_receber (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    cliente_id uuid,
    conta_id uuid,
    ordem_servico_id uuid,
    descricao text NOT NULL,
    vencimento date NOT NULL,
    valor_total numeric(14,2) NOT NULL,
    valor_recebido numeric(14,2),
    status text DEFAULT 'PENDENTE'::text NOT NULL,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    contrato_id uuid,
    competencia text,
    CONSTRAINT contas_receber_competencia_check CHECK ((competencia ~ '^[0-9]{4}-(0[1-9]|1[0-2])$'::text)),
    CONSTRAINT contas_receber_status_check CHECK ((status = ANY (ARRAY['PENDENTE'::text, 'PARCIAL'::text, 'RECEBIDO'::text, 'CANCELADO'::text, 'VENCIDO'::text]))),
    CONSTRAINT contas_receber_valor_recebido_check CHECK ((valor_recebido >= (0)::numeric)),
    CONSTRAINT contas_receber_valor_total_check CHECK ((valor_total >= (0)::numeric))
);

CREATE TABLE public.categorias_despesa (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    nome text NOT NULL,
    descricao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT categorias_despesa_descricao_check CHECK ((char_length(descricao) <= 2000)),
    CONSTRAINT categorias_despesa_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 200)))
);

CREATE TABLE public.conta_receber_recebimentos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    conta_receber_id uuid NOT NULL,
    valor numeric(14,2) NOT NULL,
    data_recebimento date NOT NULL,
    conta_id uuid,
    operacao_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT conta_receber_recebimentos_valor_check CHECK ((valor > (0)::numeric))
);

CREATE TABLE public.contas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    nome text NOT NULL,
    descricao text,
    tipo text DEFAULT 'BANCO'::text NOT NULL,
    saldo_inicial numeric(14,2) DEFAULT 0 NOT NULL,
    saldo_atual numeric(14,2) DEFAULT 0 NOT NULL,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT contas_descricao_check CHECK ((char_length(descricao) <= 2000)),
    CONSTRAINT contas_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 200))),
    CONSTRAINT contas_tipo_check CHECK ((tipo = ANY (ARRAY['CAIXA'::text, 'BANCO'::text, 'CARTEIRA_DIGITAL'::text])))
);

CREATE TABLE public.despesa_pagamentos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    despesa_id uuid NOT NULL,
    valor numeric(14,2) NOT NULL,
    data_pagamento date NOT NULL,
    conta_id uuid,
    operacao_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT despesa_pagamentos_valor_check CHECK ((valor <> (0)::numeric))
);

CREATE TABLE public.formas_pagamento (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    nome text NOT NULL,
    descricao text,
    taxa_percentual numeric(7,4) DEFAULT 0 NOT NULL,
    taxa_fixa numeric(14,2) DEFAULT 0 NOT NULL,
    descontar_taxa_financeiro boolean DEFAULT false NOT NULL,
    permite_parcelamento boolean DEFAULT false NOT NULL,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT formas_pagamento_descricao_check CHECK ((char_length(descricao) <= 2000)),
    CONSTRAINT formas_pagamento_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 200))),
    CONSTRAINT formas_pagamento_taxa_fixa_check CHECK ((taxa_fixa >= (0)::numeric)),
    CONSTRAINT formas_pagamento_taxa_percentual_check CHECK (((taxa_percentual >= (0)::numeric) AND (taxa_percentual <= (100)::numeric)))
);

CREATE TABLE public.lancamentos_financeiros (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    tipo text NOT NULL,
    origem text NOT NULL,
    origem_id uuid NOT NULL,
    movimento_id uuid,
    descricao text,
    cliente_id uuid,
    fornecedor_id uuid,
    conta_id uuid,
    forma_pagamento_id uuid,
    valor numeric(14,2) NOT NULL,
    valor_pago numeric(14,2),
    status text NOT NULL,
    data_lancamento date,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT lancamentos_financeiros_tipo_check CHECK ((tipo = ANY (ARRAY['ENTRADA'::text, 'SAIDA'::text])))
);

ALTER TABLE ONLY public.categorias_despesa
    ADD CONSTRAINT categorias_despesa_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.conta_receber_recebimentos
    ADD CONSTRAINT conta_receber_recebimentos_empresa_operacao_key UNIQUE (empresa_id, operacao_id);

ALTER TABLE ONLY public.conta_receber_recebimentos
    ADD CONSTRAINT conta_receber_recebimentos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.contas
    ADD CONSTRAINT contas_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_contrato_competencia UNIQUE (contrato_id, competencia);

ALTER TABLE ONLY public.contas_receber
    ADD CONSTRAINT contas_receber_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.despesa_pagamentos
    ADD CONSTRAINT despesa_pagamentos_empresa_operacao_key UNIQUE (empresa_id, operacao_id);

ALTER TABLE ONLY public.despesa_pagamentos
    ADD CONSTRAINT despesa_pagamentos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.despesas
    ADD CONSTRAINT despesas_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.formas_pagamento
    ADD CONSTRAINT formas_pagamento_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.lancamentos_financeiros
    ADD CONSTRAINT lancamentos_financeiros_pkey PRIMARY KEY (id);

CREATE INDEX categorias_despesa_empresa_nome_idx ON public.categorias_despesa USING btree (empresa_id, nome);

CREATE INDEX conta_receber_recebimentos_conta_idx ON public.conta_receber_recebimentos USING btree (conta_id) WHERE (conta_id IS NOT NULL);

CREATE INDEX conta_receber_recebimentos_conta_receber_idx ON public.conta_receber_recebimentos USING btree (conta_receber_id);

CREATE INDEX conta_receber_recebimentos_empresa_idx ON public.conta_receber_recebimentos USING btree (empresa_id);

CREATE INDEX contas_empresa_nome_idx ON public.contas USING btree (empresa_id, nome);

CREATE INDEX contas_receber_cliente_idx ON public.contas_receber USING btree (cliente_id);

CREATE INDEX contas_receber_conta_idx ON public.contas_receber USING btree (conta_id) WHERE (conta_id IS NOT NULL);

CREATE INDEX contas_receber_empresa_vencimento_idx ON public.contas_receber USING btree (empresa_id, vencimento);

CREATE INDEX contas_receber_inativas_idx ON public.contas_receber USING btree (empresa_id) WHERE (NOT ativo);

CREATE INDEX contas_receber_ordem_idx ON public.contas_receber USING btree (ordem_servico_id) WHERE (ordem_servico_id IS NOT NULL);

CREATE INDEX contas_receber_pendentes_vencimento_idx ON public.contas_receber USING btree (vencimento) WHERE ((status = 'PENDENTE'::text) AND ativo);

CREATE INDEX despesa_pagamentos_conta_idx ON public.despesa_pagamentos USING btree (conta_id) WHERE (conta_id IS NOT NULL);

CREATE INDEX despesa_pagamentos_despesa_idx ON public.despesa_pagamentos USING btree (despesa_id);

CREATE INDEX despesa_pagamentos_empresa_idx ON public.despesa_pagamentos USING btree (empresa_id);

CREATE INDEX despesas_compra_idx ON public.despesas USING btree (compra_id) WHERE (compra_id IS NOT NULL);

CREATE INDEX despesas_conta_idx ON public.despesas USING btree (conta_id) WHERE (conta_id IS NOT NULL);

CREATE INDEX despesas_empresa_vencimento_idx ON public.despesas USING btree (empresa_id, vencimento);

CREATE INDEX despesas_fornecedor_idx ON public.despesas USING btree (fornecedor_id) WHERE (fornecedor_id IS NOT NULL);

CREATE INDEX despesas_inativas_idx ON public.despesas USING btree (empresa_id) WHERE (NOT ativo);

CREATE INDEX formas_pagamento_empresa_nome_idx ON public.formas_pagamento USING btree (empresa_id, nome);

CREATE INDEX lancamentos_financeiros_empresa_data_idx ON public.lancamentos_financeiros USING btree (empresa_id, data_lancamento DESC, created_at DESC);

CREATE INDEX lancamentos_financeiros_origem_idx ON public.lancamentos_financeiros USING btree (empresa_id, origem_id);

ALTER TABLE public.categorias_despesa ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.conta_receber_recebimentos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.contas ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.contas_receber ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.despesa_pagamentos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.despesas ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.formas_pagamento ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.lancamentos_financeiros ENABLE ROW LEVEL SECURITY;
