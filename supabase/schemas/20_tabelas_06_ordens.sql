-- Tabelas de ordens: colunas, chaves, verificacoes e indices.

CREATE TABLE public.ordens_servico (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    numero_os bigint NOT NULL,
    cliente_id uuid,
    tecnico_id uuid,
    agendamento_id uuid,
    forma_pagamento_id uuid,
    conta_id uuid,
    status text DEFAULT 'ABERTA'::text NOT NULL,
    tipo_recebimento text,
    data_abertura date,
    data_execucao date,
    data_pagamento date,
    equipamento text,
    marca text,
    modelo text,
    numero_serie text,
    defeito_relatado text,
    diagnostico text,
    solucao text,
    observacao_interna text,
    observacao_cliente text,
    valor_servicos numeric(14,2) DEFAULT 0 NOT NULL,
    valor_produtos numeric(14,2) DEFAULT 0 NOT NULL,
    desconto_percentual numeric(7,4) DEFAULT 0 NOT NULL,
    desconto_valor numeric(14,2) DEFAULT 0 NOT NULL,
    valor_final numeric(14,2) DEFAULT 0 NOT NULL,
    duplicado_de_id uuid,
    ativo boolean DEFAULT true NOT NULL,
    estoque_baixado boolean DEFAULT false NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT ordens_servico_defeito_relatado_check CHECK ((char_length(defeito_relatado) <= 20000)),
    CONSTRAINT ordens_servico_desconto_percentual_check CHECK ((desconto_percentual >= (0)::numeric)),
    CONSTRAINT ordens_servico_desconto_valor_check CHECK ((desconto_valor >= (0)::numeric)),
    CONSTRAINT ordens_servico_diagnostico_check CHECK ((char_length(diagnostico) <= 20000)),
    CONSTRAINT ordens_servico_equipamento_check CHECK ((char_length(equipamento) <= 500)),
    CONSTRAINT ordens_servico_marca_check CHECK ((char_length(marca) <= 500)),
    CONSTRAINT ordens_servico_modelo_check CHECK ((char_length(modelo) <= 500)),
    CONSTRAINT ordens_servico_numero_serie_check CHECK ((char_length(numero_serie) <= 500)),
    CONSTRAINT ordens_servico_observacao_cliente_check CHECK ((char_length(observacao_cliente) <= 20000)),
    CONSTRAINT ordens_servico_observacao_interna_check CHECK ((char_length(observacao_interna) <= 20000)),
    CONSTRAINT ordens_servico_solucao_check CHECK ((char_length(solucao) <= 20000)),
    CONSTRAINT ordens_servico_status_check CHECK ((status = ANY (ARRAY['ABERTA'::text, 'EM_ANDAMENTO'::text, 'CONCLUIDA'::text, 'CANCELADA'::text]))),
    CONSTRAINT ordens_servico_tipo_recebimento_check CHECK ((tipo_recebimento = ANY (ARRAY['A_VISTA'::text, 'A_PRAZO'::text]))),
    CONSTRAINT ordens_servico_valor_final_check CHECK ((valor_final >= (0)::numeric)),
    CONSTRAINT ordens_servico_valor_produtos_check CHECK ((valor_produtos >= (0)::numeric)),
    CONSTRAINT ordens_servico_valor_servicos_check CHECK ((valor_servicos >= (0)::numeric))
);

CREATE TABLE public.empresa_os_config (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    campos jsonb DEFAULT '{}'::jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp without time zone,
    CONSTRAINT empresa_os_config_campos_check CHECK ((jsonb_typeof(campos) = 'object'::text))
);

CREATE TABLE public.ordem_servico_produtos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    ordem_servico_id uuid NOT NULL,
    produto_id uuid NOT NULL,
    descricao text NOT NULL,
    quantidade numeric(14,3) NOT NULL,
    valor_unitario numeric(14,4) NOT NULL,
    valor_total numeric(14,2) NOT NULL,
    custo_unitario numeric(14,4) DEFAULT 0 NOT NULL,
    custo_total numeric(14,2) DEFAULT 0 NOT NULL,
    observacao text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT ordem_servico_produtos_custo_total_check CHECK ((custo_total >= (0)::numeric)),
    CONSTRAINT ordem_servico_produtos_custo_unitario_check CHECK ((custo_unitario >= (0)::numeric)),
    CONSTRAINT ordem_servico_produtos_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT ordem_servico_produtos_quantidade_check CHECK ((quantidade > (0)::numeric)),
    CONSTRAINT ordem_servico_produtos_valor_total_check CHECK ((valor_total >= (0)::numeric)),
    CONSTRAINT ordem_servico_produtos_valor_unitario_check CHECK ((valor_unitario >= (0)::numeric))
);

CREATE TABLE public.ordem_servico_servicos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    ordem_servico_id uuid NOT NULL,
    servico_id uuid NOT NULL,
    descricao text NOT NULL,
    quantidade numeric(14,3) NOT NULL,
    valor_unitario numeric(14,4) NOT NULL,
    valor_total numeric(14,2) NOT NULL,
    observacao text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT ordem_servico_servicos_observacao_check CHECK ((char_length(observacao) <= 5000)),
    CONSTRAINT ordem_servico_servicos_quantidade_check CHECK ((quantidade > (0)::numeric)),
    CONSTRAINT ordem_servico_servicos_valor_total_check CHECK ((valor_total >= (0)::numeric)),
    CONSTRAINT ordem_servico_servicos_valor_unitario_check CHECK ((valor_unitario >= (0)::numeric))
);

CREATE TABLE public.ordens_servico_numeracao (
    empresa_id uuid NOT NULL,
    ultimo_numero bigint NOT NULL
);

ALTER TABLE ONLY public.empresa_os_config
    ADD CONSTRAINT empresa_os_config_empresa_id_key UNIQUE (empresa_id);

ALTER TABLE ONLY public.empresa_os_config
    ADD CONSTRAINT empresa_os_config_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.ordem_servico_produtos
    ADD CONSTRAINT ordem_servico_produtos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.ordem_servico_servicos
    ADD CONSTRAINT ordem_servico_servicos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_empresa_id_numero_os_key UNIQUE (empresa_id, numero_os);

ALTER TABLE ONLY public.ordens_servico_numeracao
    ADD CONSTRAINT ordens_servico_numeracao_pkey PRIMARY KEY (empresa_id);

ALTER TABLE ONLY public.ordens_servico
    ADD CONSTRAINT ordens_servico_pkey PRIMARY KEY (id);

CREATE INDEX ordem_servico_produtos_empresa_idx ON public.ordem_servico_produtos USING btree (empresa_id);

CREATE INDEX ordem_servico_produtos_ordem_idx ON public.ordem_servico_produtos USING btree (ordem_servico_id);

CREATE INDEX ordem_servico_produtos_produto_idx ON public.ordem_servico_produtos USING btree (produto_id);

CREATE INDEX ordem_servico_servicos_empresa_idx ON public.ordem_servico_servicos USING btree (empresa_id);

CREATE INDEX ordem_servico_servicos_ordem_idx ON public.ordem_servico_servicos USING btree (ordem_servico_id);

CREATE INDEX ordens_servico_agendamento_idx ON public.ordens_servico USING btree (agendamento_id);

CREATE INDEX ordens_servico_cliente_idx ON public.ordens_servico USING btree (cliente_id);

CREATE INDEX ordens_servico_conta_idx ON public.ordens_servico USING btree (conta_id) WHERE (conta_id IS NOT NULL);

CREATE INDEX ordens_servico_em_aberto_idx ON public.ordens_servico USING btree (empresa_id) INCLUDE (id) WHERE ((status = ANY (ARRAY['ABERTA'::text, 'EM_ANDAMENTO'::text])) AND ativo AND (NOT estoque_baixado));

CREATE INDEX ordens_servico_empresa_criacao_idx ON public.ordens_servico USING btree (empresa_id, created_at DESC);

CREATE INDEX ordens_servico_forma_pagamento_idx ON public.ordens_servico USING btree (forma_pagamento_id) WHERE (forma_pagamento_id IS NOT NULL);

CREATE INDEX ordens_servico_pagas_idx ON public.ordens_servico USING btree (empresa_id) INCLUDE (data_pagamento, data_execucao, valor_final) WHERE (ativo AND (status = 'CONCLUIDA'::text) AND (tipo_recebimento IS DISTINCT FROM 'A_PRAZO'::text) AND (valor_final > (0)::numeric));

ALTER TABLE public.empresa_os_config ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.ordem_servico_produtos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.ordem_servico_servicos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.ordens_servico ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.ordens_servico_numeracao ENABLE ROW LEVEL SECURITY;
