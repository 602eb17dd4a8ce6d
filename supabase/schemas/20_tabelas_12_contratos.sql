-- Tabelas de contratos: colunas, chaves, verificacoes e indices.

CREATE TABLE public.contrato_agenda_config (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    contrato_id uuid NOT NULL,
    tecnico_id uuid NOT NULL,
    servico_id uuid,
    periodicidade text DEFAULT 'MENSAL'::text NOT NULL,
    proxima_visita date NOT NULL,
    hora_inicio text DEFAULT '08:00'::text NOT NULL,
    duracao_minutos integer DEFAULT 60 NOT NULL,
    descricao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()) NOT NULL,
    CONSTRAINT contrato_agenda_config_descricao_check CHECK ((char_length(descricao) <= 2000)),
    CONSTRAINT contrato_agenda_config_duracao_minutos_check CHECK (((duracao_minutos >= 1) AND (duracao_minutos <= 1439))),
    CONSTRAINT contrato_agenda_config_hora_inicio_check CHECK ((hora_inicio ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'::text)),
    CONSTRAINT contrato_agenda_config_periodicidade_check CHECK ((periodicidade = ANY (ARRAY['SEMANAL'::text, 'QUINZENAL'::text, 'MENSAL'::text, 'BIMESTRAL'::text, 'TRIMESTRAL'::text, 'SEMESTRAL'::text, 'ANUAL'::text])))
);

CREATE TABLE public.contrato_alertas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    contrato_id uuid NOT NULL,
    conta_receber_id uuid,
    tipo text NOT NULL,
    mensagem text NOT NULL,
    resolvido boolean DEFAULT false NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT contrato_alertas_mensagem_check CHECK ((char_length(mensagem) <= 2000)),
    CONSTRAINT contrato_alertas_tipo_check CHECK (((btrim(tipo) <> ''::text) AND (char_length(tipo) <= 60)))
);

CREATE TABLE public.contrato_modelos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    nome text NOT NULL,
    titulo text NOT NULL,
    clausulas jsonb DEFAULT '[]'::jsonb NOT NULL,
    versao integer DEFAULT 1 NOT NULL,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()) NOT NULL,
    CONSTRAINT contrato_modelos_clausulas_check CHECK ((jsonb_typeof(clausulas) = 'array'::text)),
    CONSTRAINT contrato_modelos_nome_check CHECK (((btrim(nome) <> ''::text) AND (char_length(nome) <= 300))),
    CONSTRAINT contrato_modelos_titulo_check CHECK (((btrim(titulo) <> ''::text) AND (char_length(titulo) <= 500))),
    CONSTRAINT contrato_modelos_versao_check CHECK ((versao >= 1))
);

CREATE TABLE public.contrato_servicos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    contrato_id uuid NOT NULL,
    servico_id uuid,
    descricao text,
    CONSTRAINT contrato_servicos_descricao_check CHECK ((char_length(descricao) <= 1000))
);

CREATE TABLE public.contratos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    numero bigint NOT NULL,
    cliente_id uuid NOT NULL,
    modelo_id uuid,
    titulo text NOT NULL,
    status text DEFAULT 'RASCUNHO'::text NOT NULL,
    periodicidade text DEFAULT 'MENSAL'::text NOT NULL,
    data_inicio date NOT NULL,
    data_fim date,
    dia_vencimento integer NOT NULL,
    valor_recorrente numeric(14,2) NOT NULL,
    renovacao_automatica boolean DEFAULT true NOT NULL,
    percentual_reajuste numeric(7,3),
    proximo_reajuste date,
    clausulas_snapshot jsonb DEFAULT '[]'::jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT contratos_dia_vencimento_check CHECK (((dia_vencimento >= 1) AND (dia_vencimento <= 28))),
    CONSTRAINT contratos_percentual_reajuste_check CHECK (((percentual_reajuste > ('-100'::integer)::numeric) AND (percentual_reajuste <= (1000)::numeric))),
    CONSTRAINT contratos_periodicidade_check CHECK ((periodicidade = ANY (ARRAY['MENSAL'::text, 'BIMESTRAL'::text, 'TRIMESTRAL'::text, 'SEMESTRAL'::text, 'ANUAL'::text]))),
    CONSTRAINT contratos_status_check CHECK ((status = ANY (ARRAY['RASCUNHO'::text, 'AGUARDANDO_ASSINATURA'::text, 'ATIVO'::text, 'SUSPENSO'::text, 'ENCERRADO'::text, 'CANCELADO'::text]))),
    CONSTRAINT contratos_titulo_check CHECK (((btrim(titulo) <> ''::text) AND (char_length(titulo) <= 500))),
    CONSTRAINT contratos_valor_recorrente_check CHECK ((valor_recorrente >= (0)::numeric)),
    CONSTRAINT contratos_vigencia CHECK (((data_fim IS NULL) OR (data_fim >= data_inicio)))
);

ALTER TABLE ONLY public.contrato_agenda_config
    ADD CONSTRAINT contrato_agenda_config_contrato_id_key UNIQUE (contrato_id);

ALTER TABLE ONLY public.contrato_agenda_config
    ADD CONSTRAINT contrato_agenda_config_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.contrato_alertas
    ADD CONSTRAINT contrato_alertas_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.contrato_modelos
    ADD CONSTRAINT contrato_modelos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.contrato_servicos
    ADD CONSTRAINT contrato_servicos_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.contratos
    ADD CONSTRAINT contratos_empresa_id_numero_key UNIQUE (empresa_id, numero);

ALTER TABLE ONLY public.contratos
    ADD CONSTRAINT contratos_pkey PRIMARY KEY (id);

CREATE INDEX contrato_agenda_config_empresa_idx ON public.contrato_agenda_config USING btree (empresa_id);

CREATE INDEX contrato_agenda_config_servico_idx ON public.contrato_agenda_config USING btree (servico_id);

CREATE INDEX contrato_agenda_config_tecnico_idx ON public.contrato_agenda_config USING btree (tecnico_id);

CREATE UNIQUE INDEX contrato_alertas_conta_idx ON public.contrato_alertas USING btree (conta_receber_id) WHERE (conta_receber_id IS NOT NULL);

CREATE INDEX contrato_alertas_contrato_idx ON public.contrato_alertas USING btree (contrato_id);

CREATE INDEX contrato_alertas_pendentes_idx ON public.contrato_alertas USING btree (empresa_id, created_at DESC) WHERE (NOT resolvido);

CREATE INDEX contrato_modelos_empresa_nome_idx ON public.contrato_modelos USING btree (empresa_id, nome);

CREATE INDEX contrato_servicos_contrato_idx ON public.contrato_servicos USING btree (contrato_id);

CREATE INDEX contrato_servicos_servico_idx ON public.contrato_servicos USING btree (servico_id);

CREATE INDEX contratos_ativos_idx ON public.contratos USING btree (empresa_id) WHERE (status = 'ATIVO'::text);

CREATE INDEX contratos_cliente_idx ON public.contratos USING btree (cliente_id);

CREATE INDEX contratos_empresa_criacao_idx ON public.contratos USING btree (empresa_id, created_at DESC);

CREATE INDEX contratos_modelo_idx ON public.contratos USING btree (modelo_id);

ALTER TABLE public.contrato_agenda_config ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.contrato_alertas ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.contrato_modelos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.contrato_servicos ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.contratos ENABLE ROW LEVEL SECURITY;
