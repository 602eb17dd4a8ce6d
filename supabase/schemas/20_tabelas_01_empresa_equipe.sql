-- Tabelas de empresa equipe: colunas, chaves, verificacoes e indices.

CREATE TABLE public.empresa_usuarios (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    auth_user_id uuid,
    nome text NOT NULL,
    email text NOT NULL,
    telefone text,
    cargo text,
    perfil text NOT NULL,
    perfil_id uuid,
    status text DEFAULT 'ATIVO'::text NOT NULL,
    ativo boolean DEFAULT true NOT NULL,
    cor_agenda text DEFAULT '#1A73E8'::text,
    deve_alterar_senha boolean DEFAULT false NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    deve_alterar_senha_em timestamp with time zone,
    senha_alterada_em timestamp with time zone,
    operacao_id uuid,
    CONSTRAINT empresa_usuarios_perfil_check CHECK ((upper(perfil) = ANY (ARRAY['ADMIN'::text, 'FINANCEIRO'::text, 'TECNICO'::text, 'COMERCIAL'::text]))),
    CONSTRAINT empresa_usuarios_status_check CHECK ((upper(status) = ANY (ARRAY['ATIVO'::text, 'PENDENTE'::text, 'BLOQUEADO'::text, 'INATIVO'::text])))
);

CREATE TABLE public.empresa_onboarding (
    empresa_id uuid NOT NULL,
    etapa_atual integer DEFAULT 1 NOT NULL,
    concluido boolean DEFAULT false NOT NULL,
    concluido_em timestamp without time zone,
    updated_at timestamp without time zone DEFAULT (now() AT TIME ZONE public.fuso_horario_local()),
    CONSTRAINT empresa_onboarding_etapa_atual_check CHECK (((etapa_atual >= 1) AND (etapa_atual <= 4)))
);

CREATE TABLE public.empresa_usuario_permissoes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_usuario_id uuid NOT NULL,
    permissao text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT empresa_usuario_permissoes_permissao_check CHECK ((permissao ~ '^[a-z0-9_]{1,64}$'::text))
);

CREATE TABLE public.empresas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    razao_social text,
    nome_fantasia text,
    tipo_pessoa text DEFAULT 'JURIDICA'::text NOT NULL,
    cpf_cnpj text,
    responsavel_nome text,
    responsavel_cpf text,
    responsavel_telefone text,
    telefone text,
    telefone_empresa text,
    celular text,
    whatsapp text,
    fone text,
    email text,
    cep text,
    logradouro text,
    numero text,
    bairro text,
    cidade text,
    uf text,
    complemento text,
    modo_os text DEFAULT 'CAMPO'::text,
    logo_url text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT empresas_modo_os_check CHECK (((modo_os IS NULL) OR (upper(modo_os) = ANY (ARRAY['CAMPO'::text, 'BANCADA'::text, 'AMBOS'::text])))),
    CONSTRAINT empresas_tipo_pessoa_check CHECK ((tipo_pessoa = ANY (ARRAY['FISICA'::text, 'JURIDICA'::text])))
);

CREATE TABLE public.plataforma_usuarios (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    auth_user_id uuid NOT NULL,
    nome text,
    email text,
    tipo text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

CREATE TABLE public.solicitacoes_acesso (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    nome text NOT NULL,
    empresa text NOT NULL,
    telefone text NOT NULL,
    email text NOT NULL,
    canal_senha text NOT NULL,
    tipo_solicitacao text NOT NULL,
    status text DEFAULT 'PENDENTE'::text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    origem_hash text,
    CONSTRAINT solicitacoes_acesso_canal_senha_check CHECK ((canal_senha = ANY (ARRAY['WHATSAPP'::text, 'EMAIL'::text]))),
    CONSTRAINT solicitacoes_acesso_email_check CHECK (((length(email) >= 3) AND (length(email) <= 254))),
    CONSTRAINT solicitacoes_acesso_empresa_check CHECK (((length(empresa) >= 1) AND (length(empresa) <= 200))),
    CONSTRAINT solicitacoes_acesso_nome_check CHECK (((length(nome) >= 1) AND (length(nome) <= 200))),
    CONSTRAINT solicitacoes_acesso_status_check CHECK ((status = ANY (ARRAY['PENDENTE'::text, 'APROVADA'::text, 'RECUSADA'::text]))),
    CONSTRAINT solicitacoes_acesso_telefone_check CHECK (((length(telefone) >= 1) AND (length(telefone) <= 40))),
    CONSTRAINT solicitacoes_acesso_tipo_solicitacao_check CHECK ((tipo_solicitacao = ANY (ARRAY['NOVA_EMPRESA'::text, 'EMPRESA_EXISTENTE'::text])))
);

CREATE TABLE public.solicitacoes_senha_funcionario (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    email text NOT NULL,
    empresa_id uuid,
    empresa_usuario_id uuid,
    status text DEFAULT 'PENDENTE'::text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    origem_hash text,
    CONSTRAINT solicitacoes_senha_funcionario_email_check CHECK (((length(email) >= 3) AND (length(email) <= 254))),
    CONSTRAINT solicitacoes_senha_funcionario_status_check CHECK ((status = ANY (ARRAY['PENDENTE'::text, 'ATENDIDA'::text])))
);

ALTER TABLE ONLY public.empresa_onboarding
    ADD CONSTRAINT empresa_onboarding_pkey PRIMARY KEY (empresa_id);

ALTER TABLE ONLY public.empresa_usuario_permissoes
    ADD CONSTRAINT empresa_usuario_permissoes_empresa_usuario_id_permissao_key UNIQUE (empresa_usuario_id, permissao);

ALTER TABLE ONLY public.empresa_usuario_permissoes
    ADD CONSTRAINT empresa_usuario_permissoes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.empresa_usuarios
    ADD CONSTRAINT empresa_usuarios_auth_user_id_key UNIQUE (auth_user_id);

ALTER TABLE ONLY public.empresa_usuarios
    ADD CONSTRAINT empresa_usuarios_empresa_operacao_key UNIQUE (empresa_id, operacao_id);

ALTER TABLE ONLY public.empresa_usuarios
    ADD CONSTRAINT empresa_usuarios_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.empresas
    ADD CONSTRAINT empresas_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.plataforma_usuarios
    ADD CONSTRAINT plataforma_usuarios_auth_user_id_key UNIQUE (auth_user_id);

ALTER TABLE ONLY public.plataforma_usuarios
    ADD CONSTRAINT plataforma_usuarios_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.solicitacoes_acesso
    ADD CONSTRAINT solicitacoes_acesso_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.solicitacoes_senha_funcionario
    ADD CONSTRAINT solicitacoes_senha_funcionario_pkey PRIMARY KEY (id);

CREATE INDEX empresa_usuarios_empresa_idx ON public.empresa_usuarios USING btree (empresa_id, nome);

CREATE INDEX solicitacoes_acesso_email_idx ON public.solicitacoes_acesso USING btree (email, created_at);

CREATE INDEX solicitacoes_acesso_origem_idx ON public.solicitacoes_acesso USING btree (origem_hash, created_at);

CREATE INDEX solicitacoes_senha_email_idx ON public.solicitacoes_senha_funcionario USING btree (email, created_at);

CREATE INDEX solicitacoes_senha_empresa_idx ON public.solicitacoes_senha_funcionario USING btree (empresa_id, created_at);

CREATE INDEX solicitacoes_senha_origem_idx ON public.solicitacoes_senha_funcionario USING btree (origem_hash, created_at);

ALTER TABLE public.empresa_onboarding ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.empresa_usuario_permissoes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.empresa_usuarios ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.empresas ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.plataforma_usuarios ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.solicitacoes_acesso ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.solicitacoes_senha_funcionario ENABLE ROW LEVEL SECURITY;
