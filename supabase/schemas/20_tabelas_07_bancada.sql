-- Tabelas de bancada: colunas, chaves, verificacoes e indices.

CREATE TABLE public.ordens_servico_bancada (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    numero_os bigint NOT NULL,
    cliente_id uuid,
    tecnico_id uuid,
    equipamento text NOT NULL,
    marca text,
    modelo text,
    numero_serie text,
    defeito_relatado text,
    preco_diagnostico numeric(14,2),
    status text DEFAULT 'RECEBIDO'::text NOT NULL,
    data_recebido timestamp with time zone DEFAULT now() NOT NULL,
    data_sem_conserto timestamp with time zone,
    data_orcamento_enviado timestamp with time zone,
    valor_orcamento numeric(14,2),
    data_resposta_cliente timestamp with time zone,
    data_avisado_pronto timestamp with time zone,
    data_devolvido timestamp with time zone,
    valor_final numeric(14,2),
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT ordens_servico_bancada_defeito_relatado_check CHECK ((char_length(defeito_relatado) <= 20000)),
    CONSTRAINT ordens_servico_bancada_equipamento_check CHECK (((btrim(equipamento) <> ''::text) AND (char_length(equipamento) <= 500))),
    CONSTRAINT ordens_servico_bancada_marca_check CHECK ((char_length(marca) <= 500)),
    CONSTRAINT ordens_servico_bancada_modelo_check CHECK ((char_length(modelo) <= 500)),
    CONSTRAINT ordens_servico_bancada_numero_serie_check CHECK ((char_length(numero_serie) <= 500)),
    CONSTRAINT ordens_servico_bancada_preco_diagnostico_check CHECK ((preco_diagnostico >= (0)::numeric)),
    CONSTRAINT ordens_servico_bancada_status_check CHECK ((status = ANY (ARRAY['RECEBIDO'::text, 'SEM_CONSERTO'::text, 'ORCAMENTO_ENVIADO'::text, 'APROVADO'::text, 'RECUSADO'::text, 'PRONTO_AVISADO'::text, 'DEVOLVIDO_COM_CONSERTO'::text, 'DEVOLVIDO_SEM_CONSERTO'::text, 'CANCELADA'::text]))),
    CONSTRAINT ordens_servico_bancada_valor_final_check CHECK ((valor_final >= (0)::numeric)),
    CONSTRAINT ordens_servico_bancada_valor_orcamento_check CHECK ((valor_orcamento >= (0)::numeric))
);

CREATE TABLE public.ordens_servico_bancada_numeracao (
    empresa_id uuid NOT NULL,
    ultimo_numero bigint NOT NULL
);

ALTER TABLE ONLY public.ordens_servico_bancada
    ADD CONSTRAINT ordens_servico_bancada_empresa_id_numero_os_key UNIQUE (empresa_id, numero_os);

ALTER TABLE ONLY public.ordens_servico_bancada_numeracao
    ADD CONSTRAINT ordens_servico_bancada_numeracao_pkey PRIMARY KEY (empresa_id);

ALTER TABLE ONLY public.ordens_servico_bancada
    ADD CONSTRAINT ordens_servico_bancada_pkey PRIMARY KEY (id);

CREATE INDEX ordens_servico_bancada_cliente_idx ON public.ordens_servico_bancada USING btree (cliente_id);

CREATE INDEX ordens_servico_bancada_lista_idx ON public.ordens_servico_bancada USING btree (empresa_id, ativo, data_recebido DESC);

CREATE INDEX ordens_servico_bancada_tecnico_idx ON public.ordens_servico_bancada USING btree (tecnico_id);

ALTER TABLE public.ordens_servico_bancada ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.ordens_servico_bancada_numeracao ENABLE ROW LEVEL SECURITY;
