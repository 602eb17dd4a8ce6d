-- Tabelas de agenda: colunas, chaves, verificacoes e indices.

CREATE TABLE public.agenda_configuracoes (
    empresa_id uuid NOT NULL,
    dias_trabalho integer[] DEFAULT '{1,2,3,4,5,6}'::integer[] NOT NULL,
    hora_inicio time without time zone DEFAULT '06:00:00'::time without time zone NOT NULL,
    hora_fim time without time zone DEFAULT '21:00:00'::time without time zone NOT NULL,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()) NOT NULL,
    CONSTRAINT agenda_configuracoes_dias_trabalho_check CHECK (((cardinality(dias_trabalho) >= 1) AND (cardinality(dias_trabalho) <= 7) AND (dias_trabalho <@ '{1,2,3,4,5,6,7}'::integer[]) AND (array_position(dias_trabalho, NULL::integer) IS NULL))),
    CONSTRAINT agenda_configuracoes_horas CHECK ((hora_inicio < hora_fim))
);

CREATE TABLE public.agendamento_lembretes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    agendamento_id uuid NOT NULL,
    antecedencia_minutos integer,
    lembrar_em timestamp with time zone,
    lembrar_tecnico boolean DEFAULT true NOT NULL,
    lembrar_cliente boolean DEFAULT false NOT NULL,
    canal_cliente text,
    status_interno text DEFAULT 'PENDENTE'::text NOT NULL,
    cliente_enviado_em timestamp with time zone,
    mensagem_cliente text,
    lido_em timestamp with time zone,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()),
    CONSTRAINT agendamento_lembretes_canal_cliente_check CHECK (((canal_cliente IS NULL) OR (canal_cliente = ANY (ARRAY['WHATSAPP'::text, 'EMAIL'::text])))),
    CONSTRAINT agendamento_lembretes_status_interno_check CHECK ((status_interno = ANY (ARRAY['PENDENTE'::text, 'LIDO'::text, 'CANCELADO'::text])))
);

CREATE TABLE public.agendamentos (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    cliente_id uuid,
    tecnico_id uuid,
    servico_id uuid,
    titulo text,
    descricao text,
    data_agendada date NOT NULL,
    hora_inicio time without time zone,
    hora_fim time without time zone,
    duracao_minutos integer,
    status text DEFAULT 'ABERTO'::text NOT NULL,
    endereco_atendimento text,
    cidade_atendimento text,
    observacao_interna text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    contrato_id uuid,
    data_prevista date
);

ALTER TABLE ONLY public.agenda_configuracoes
    ADD CONSTRAINT agenda_configuracoes_pkey PRIMARY KEY (empresa_id);

ALTER TABLE ONLY public.agendamento_lembretes
    ADD CONSTRAINT agendamento_lembretes_agendamento_id_key UNIQUE (agendamento_id);

ALTER TABLE ONLY public.agendamento_lembretes
    ADD CONSTRAINT agendamento_lembretes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.agendamentos
    ADD CONSTRAINT agendamentos_pkey PRIMARY KEY (id);

CREATE INDEX agendamento_lembretes_devidos_idx ON public.agendamento_lembretes USING btree (empresa_id, status_interno, lembrar_em DESC);

CREATE UNIQUE INDEX agendamentos_contrato_prevista_idx ON public.agendamentos USING btree (contrato_id, data_prevista) WHERE (contrato_id IS NOT NULL);

CREATE INDEX agendamentos_empresa_data_idx ON public.agendamentos USING btree (empresa_id, data_agendada DESC);

CREATE INDEX agendamentos_servico_idx ON public.agendamentos USING btree (servico_id);

CREATE INDEX agendamentos_tecnico_idx ON public.agendamentos USING btree (tecnico_id);

ALTER TABLE public.agenda_configuracoes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.agendamento_lembretes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.agendamentos ENABLE ROW LEVEL SECURITY;
