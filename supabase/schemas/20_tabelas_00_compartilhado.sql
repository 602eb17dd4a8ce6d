-- Tabelas de compartilhado: colunas, chaves, verificacoes e indices.

CREATE TABLE public.app_updates (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    app_name text NOT NULL,
    version text NOT NULL,
    installer_url text NOT NULL,
    release_notes text,
    required boolean DEFAULT false NOT NULL,
    sha256_hash text NOT NULL,
    active boolean DEFAULT true NOT NULL,
    published_at timestamp with time zone DEFAULT now(),
    CONSTRAINT app_updates_installer_url_check CHECK ((installer_url ~* '^https://'::text)),
    CONSTRAINT app_updates_sha256_hash_check CHECK ((sha256_hash ~* '^\s*[0-9a-f]{64}\s*$'::text))
);

CREATE TABLE public.notificacoes_usuarios (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid,
    destinatario_id uuid NOT NULL,
    tipo text,
    titulo text,
    mensagem text,
    referencia_tipo text,
    referencia_id text,
    dados jsonb,
    lida boolean DEFAULT false NOT NULL,
    lida_em timestamp with time zone,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

CREATE TABLE public.operacoes_offline_aplicadas (
    empresa_id uuid NOT NULL,
    operacao_id uuid NOT NULL,
    recurso text NOT NULL,
    registro_id uuid,
    conteudo_hash text NOT NULL,
    resultado jsonb,
    aplicada_em timestamp with time zone DEFAULT now() NOT NULL,
    atualizada_em timestamp with time zone DEFAULT now() NOT NULL
);

CREATE TABLE public.storage_envios_janela (
    chave text NOT NULL,
    quando timestamp with time zone[] DEFAULT '{}'::timestamp with time zone[] NOT NULL,
    bytes bigint[] DEFAULT '{}'::bigint[] NOT NULL
);

CREATE TABLE public.storage_envios_usuarios (
    usuario_id uuid NOT NULL,
    minuto timestamp with time zone NOT NULL,
    bytes bigint DEFAULT 0 NOT NULL,
    objetos integer DEFAULT 0 NOT NULL
);

CREATE TABLE public.storage_uso_empresas (
    empresa_id uuid NOT NULL,
    bytes bigint DEFAULT 0 NOT NULL,
    objetos integer DEFAULT 0 NOT NULL
);

ALTER TABLE ONLY public.app_updates
    ADD CONSTRAINT app_updates_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.notificacoes_usuarios
    ADD CONSTRAINT notificacoes_usuarios_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.operacoes_offline_aplicadas
    ADD CONSTRAINT operacoes_offline_aplicadas_pkey PRIMARY KEY (empresa_id, operacao_id);

ALTER TABLE ONLY public.storage_envios_janela
    ADD CONSTRAINT storage_envios_janela_pkey PRIMARY KEY (chave);

ALTER TABLE ONLY public.storage_envios_usuarios
    ADD CONSTRAINT storage_envios_usuarios_pkey PRIMARY KEY (usuario_id, minuto);

ALTER TABLE ONLY public.storage_uso_empresas
    ADD CONSTRAINT storage_uso_empresas_pkey PRIMARY KEY (empresa_id);

CREATE INDEX app_updates_canal_idx ON public.app_updates USING btree (app_name, active, published_at DESC);

CREATE INDEX notificacoes_usuarios_destinatario_idx ON public.notificacoes_usuarios USING btree (destinatario_id, lida, created_at DESC);

ALTER TABLE public.app_updates ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.notificacoes_usuarios ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.operacoes_offline_aplicadas ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.storage_envios_janela ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.storage_envios_usuarios ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.storage_uso_empresas ENABLE ROW LEVEL SECURITY;
