-- Tabelas de privacidade: colunas, chaves, verificacoes e indices.

CREATE TABLE public.solicitacoes_titulares (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid DEFAULT public.current_empresa_id() NOT NULL,
    solicitante_auth_user_id uuid DEFAULT auth.uid(),
    solicitante_empresa_usuario_id uuid DEFAULT public.current_empresa_usuario_id(),
    tipo text NOT NULL,
    descricao text NOT NULL,
    protocolo text NOT NULL,
    recebida_em timestamp with time zone DEFAULT now() NOT NULL,
    status text DEFAULT 'RECEBIDA'::text NOT NULL,
    resposta text,
    responsavel_auth_user_id uuid,
    respondida_em timestamp with time zone,
    exclusao_escopo text,
    exclusao_agendada_em timestamp with time zone,
    exclusao_cancelada_em timestamp with time zone,
    exclusao_processada_em timestamp with time zone,
    CONSTRAINT solicitacoes_titulares_check CHECK (((exclusao_escopo IS NULL) = (exclusao_agendada_em IS NULL))),
    CONSTRAINT solicitacoes_titulares_check1 CHECK (((exclusao_escopo IS NULL) OR (tipo = 'EXCLUSAO'::text))),
    CONSTRAINT solicitacoes_titulares_descricao_check CHECK (((length(btrim(descricao)) >= 10) AND (length(btrim(descricao)) <= 4000))),
    CONSTRAINT solicitacoes_titulares_exclusao_escopo_check CHECK ((exclusao_escopo = ANY (ARRAY['CONTA'::text, 'EMPRESA'::text]))),
    CONSTRAINT solicitacoes_titulares_status_check CHECK ((status = ANY (ARRAY['RECEBIDA'::text, 'EM_ANALISE'::text, 'AGUARDANDO_TITULAR'::text, 'CONCLUIDA'::text, 'RECUSADA'::text]))),
    CONSTRAINT solicitacoes_titulares_tipo_check CHECK ((tipo = ANY (ARRAY['ACESSO'::text, 'CORRECAO'::text, 'PORTABILIDADE'::text, 'ANONIMIZACAO'::text, 'EXCLUSAO'::text, 'REVOGACAO_CONSENTIMENTO'::text, 'OUTRO'::text])))
);

CREATE TABLE public.aceites_documentos_legais (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    documento_id uuid NOT NULL,
    auth_user_id uuid NOT NULL,
    empresa_id uuid DEFAULT public.current_empresa_id() NOT NULL,
    origem text DEFAULT 'APP'::text NOT NULL,
    versao_app text,
    aceito_em timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT aceites_documentos_legais_origem_check CHECK ((origem = 'APP'::text)),
    CONSTRAINT aceites_documentos_legais_versao_app_check CHECK ((length(versao_app) <= 40))
);

CREATE TABLE public.documentos_legais (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    tipo text NOT NULL,
    titulo text NOT NULL,
    conteudo text NOT NULL,
    versao integer NOT NULL,
    vigente boolean DEFAULT false NOT NULL,
    publicado_em timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT documentos_legais_tipo_check CHECK ((tipo ~ '^[A-Z0-9_]{1,40}$'::text)),
    CONSTRAINT documentos_legais_titulo_check CHECK (((length(titulo) >= 1) AND (length(titulo) <= 200))),
    CONSTRAINT documentos_legais_versao_check CHECK ((versao >= 1))
);

CREATE TABLE public.emails_saida (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid,
    solicitacao_id uuid,
    destinatario text NOT NULL,
    assunto text NOT NULL,
    texto text NOT NULL,
    criado_em timestamp with time zone DEFAULT now() NOT NULL,
    tentativa_em timestamp with time zone,
    tentativas integer DEFAULT 0 NOT NULL,
    enviado_em timestamp with time zone,
    erro text,
    CONSTRAINT emails_saida_destinatario_check CHECK (((length(destinatario) >= 3) AND (length(destinatario) <= 254)))
);

CREATE TABLE public.exclusao_remocoes (
    id bigint NOT NULL,
    tipo text NOT NULL,
    alvo uuid NOT NULL,
    criado_em timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT exclusao_remocoes_tipo_check CHECK ((tipo = ANY (ARRAY['LOGIN'::text, 'ARQUIVOS'::text])))
);

ALTER TABLE public.exclusao_remocoes ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME public.exclusao_remocoes_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);

ALTER TABLE ONLY public.aceites_documentos_legais
    ADD CONSTRAINT aceites_documentos_legais_documento_id_auth_user_id_key UNIQUE (documento_id, auth_user_id);

ALTER TABLE ONLY public.aceites_documentos_legais
    ADD CONSTRAINT aceites_documentos_legais_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.documentos_legais
    ADD CONSTRAINT documentos_legais_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.documentos_legais
    ADD CONSTRAINT documentos_legais_tipo_versao_key UNIQUE (tipo, versao);

ALTER TABLE ONLY public.emails_saida
    ADD CONSTRAINT emails_saida_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.emails_saida
    ADD CONSTRAINT emails_saida_solicitacao_id_key UNIQUE (solicitacao_id);

ALTER TABLE ONLY public.exclusao_remocoes
    ADD CONSTRAINT exclusao_remocoes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.exclusao_remocoes
    ADD CONSTRAINT exclusao_remocoes_tipo_alvo_key UNIQUE (tipo, alvo);

ALTER TABLE ONLY public.solicitacoes_titulares
    ADD CONSTRAINT solicitacoes_titulares_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.solicitacoes_titulares
    ADD CONSTRAINT solicitacoes_titulares_protocolo_key UNIQUE (protocolo);

CREATE INDEX aceites_documentos_legais_empresa_idx ON public.aceites_documentos_legais USING btree (empresa_id);

CREATE UNIQUE INDEX documentos_legais_vigente_idx ON public.documentos_legais USING btree (tipo) WHERE vigente;

CREATE INDEX solicitacoes_titulares_empresa_idx ON public.solicitacoes_titulares USING btree (empresa_id, recebida_em DESC);

CREATE UNIQUE INDEX solicitacoes_titulares_exclusao_conta_idx ON public.solicitacoes_titulares USING btree (solicitante_auth_user_id) WHERE ((exclusao_escopo = 'CONTA'::text) AND (exclusao_cancelada_em IS NULL) AND (exclusao_processada_em IS NULL));

CREATE INDEX solicitacoes_titulares_exclusao_devida_idx ON public.solicitacoes_titulares USING btree (exclusao_agendada_em) WHERE ((exclusao_agendada_em IS NOT NULL) AND (exclusao_cancelada_em IS NULL) AND (exclusao_processada_em IS NULL));

CREATE UNIQUE INDEX solicitacoes_titulares_exclusao_empresa_idx ON public.solicitacoes_titulares USING btree (empresa_id) WHERE ((exclusao_escopo = 'EMPRESA'::text) AND (exclusao_cancelada_em IS NULL) AND (exclusao_processada_em IS NULL));

CREATE INDEX solicitacoes_titulares_solicitante_idx ON public.solicitacoes_titulares USING btree (solicitante_auth_user_id);

ALTER TABLE public.aceites_documentos_legais ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.documentos_legais ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.emails_saida ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.exclusao_remocoes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.solicitacoes_titulares ENABLE ROW LEVEL SECURITY;
