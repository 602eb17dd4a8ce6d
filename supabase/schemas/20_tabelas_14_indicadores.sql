-- Tabelas de indicadores: colunas, chaves, verificacoes e indices.

CREATE TABLE public.dashboard_configuracoes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    auth_user_id uuid DEFAULT auth.uid(),
    widgets jsonb DEFAULT '[]'::jsonb NOT NULL,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()) NOT NULL,
    CONSTRAINT dashboard_configuracoes_widgets_check CHECK (((jsonb_typeof(widgets) = 'array'::text) AND (jsonb_array_length(widgets) <= 50)))
);

ALTER TABLE ONLY public.dashboard_configuracoes
    ADD CONSTRAINT dashboard_configuracoes_empresa_id_auth_user_id_key UNIQUE (empresa_id, auth_user_id);

ALTER TABLE ONLY public.dashboard_configuracoes
    ADD CONSTRAINT dashboard_configuracoes_pkey PRIMARY KEY (id);

ALTER TABLE public.dashboard_configuracoes ENABLE ROW LEVEL SECURITY;
