-- Tabelas de indicadores: colunas, chaves, verificacoes e indices.

CREATE TABLE public.dashboard_configuracoes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    auth_user_id uuid DEFAULT auth.uid(),
    widgets jsonb DEFAULT '[]'::jsonb NOT NULL,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()) NOT NULL,
    CONSTRAINT dashboard_configuracoes_widgets_check CHECK (((jsonb_typeof(widgets) = 'array'::text) AND (jsonb_array_length(widgets) <= 50)))
);

CREATE TABLE public.indicadores_itens_ano (
    empresa_id uuid NOT NULL,
    fuso text NOT NULL,
    tipo text NOT NULL,
    ano date NOT NULL,
    item uuid NOT NULL,
    linhas bigint NOT NULL,
    milesimos bigint NOT NULL,
    centavos bigint NOT NULL,
    CONSTRAINT indicadores_itens_ano_tipo_check CHECK ((tipo = ANY (ARRAY['PRODUTO'::text, 'SERVICO'::text])))
);

CREATE TABLE public.indicadores_itens_mes (
    empresa_id uuid NOT NULL,
    fuso text NOT NULL,
    tipo text NOT NULL,
    mes date NOT NULL,
    item uuid NOT NULL,
    linhas bigint NOT NULL,
    milesimos bigint NOT NULL,
    centavos bigint NOT NULL,
    CONSTRAINT indicadores_itens_mes_tipo_check CHECK ((tipo = ANY (ARRAY['PRODUTO'::text, 'SERVICO'::text])))
);

CREATE TABLE public.indicadores_itens_pendentes (
    id bigint NOT NULL,
    empresa_id uuid NOT NULL,
    fuso text NOT NULL,
    tipo text NOT NULL,
    mes date NOT NULL,
    item uuid NOT NULL,
    linhas bigint NOT NULL,
    milesimos bigint NOT NULL,
    centavos bigint NOT NULL,
    CONSTRAINT indicadores_itens_pendentes_tipo_check CHECK ((tipo = ANY (ARRAY['PRODUTO'::text, 'SERVICO'::text])))
);

ALTER TABLE public.indicadores_itens_pendentes ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.indicadores_itens_pendentes_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);

ALTER TABLE ONLY public.dashboard_configuracoes
    ADD CONSTRAINT dashboard_configuracoes_empresa_id_auth_user_id_key UNIQUE (empresa_id, auth_user_id);

ALTER TABLE ONLY public.dashboard_configuracoes
    ADD CONSTRAINT dashboard_configuracoes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.indicadores_itens_ano
    ADD CONSTRAINT indicadores_itens_ano_pkey PRIMARY KEY (empresa_id, fuso, tipo, ano, item);

ALTER TABLE ONLY public.indicadores_itens_mes
    ADD CONSTRAINT indicadores_itens_mes_pkey PRIMARY KEY (empresa_id, fuso, tipo, mes, item);

ALTER TABLE ONLY public.indicadores_itens_pendentes
    ADD CONSTRAINT indicadores_itens_pendentes_pkey PRIMARY KEY (id);

CREATE INDEX indicadores_itens_pendentes_empresa_idx ON public.indicadores_itens_pendentes USING btree (empresa_id);

ALTER TABLE public.dashboard_configuracoes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.indicadores_itens_ano ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.indicadores_itens_mes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.indicadores_itens_pendentes ENABLE ROW LEVEL SECURITY;
