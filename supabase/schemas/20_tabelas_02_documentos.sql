-- Tabelas de documentos: colunas, chaves, verificacoes e indices.

CREATE TABLE public.documento_assinaturas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    tipo_documento text NOT NULL,
    documento_id uuid NOT NULL,
    nome_assinante text NOT NULL,
    cpf_assinante text,
    texto_aceite text NOT NULL,
    assinatura_path text NOT NULL,
    documento_hash text NOT NULL,
    arquivo_hash text NOT NULL,
    operacao_id text NOT NULL,
    coletado_por uuid NOT NULL,
    valida boolean DEFAULT true NOT NULL,
    invalidada_em timestamp without time zone,
    motivo_invalidacao text,
    assinado_em timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT documento_assinaturas_caminho CHECK (((split_part(assinatura_path, '/'::text, 1) = (empresa_id)::text) AND (split_part(assinatura_path, '/'::text, 2) = lower(tipo_documento)) AND (split_part(assinatura_path, '/'::text, 3) = (documento_id)::text) AND (split_part(assinatura_path, '/'::text, 4) <> ''::text) AND (split_part(assinatura_path, '/'::text, 5) = ''::text))),
    CONSTRAINT documento_assinaturas_cpf_assinante_check CHECK ((char_length(cpf_assinante) <= 60)),
    CONSTRAINT documento_assinaturas_invalidacao CHECK ((valida = (motivo_invalidacao IS NULL))),
    CONSTRAINT documento_assinaturas_motivo_invalidacao_check CHECK ((motivo_invalidacao = ANY (ARRAY['Substituida por nova assinatura'::text, 'Documento alterado apos a assinatura'::text]))),
    CONSTRAINT documento_assinaturas_nome_assinante_check CHECK (((btrim(nome_assinante) <> ''::text) AND (char_length(nome_assinante) <= 300))),
    CONSTRAINT documento_assinaturas_texto_aceite_check CHECK ((char_length(texto_aceite) <= 20000)),
    CONSTRAINT documento_assinaturas_tipo_documento_check CHECK ((tipo_documento = ANY (ARRAY['ORDEM_SERVICO'::text, 'ORCAMENTO'::text, 'CONTRATO'::text])))
);

CREATE TABLE public.empresa_documento_config (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    cor_primaria text,
    cor_secundaria text,
    cor_texto text,
    exibir_logo boolean,
    titulo_os text,
    titulo_orcamento text,
    introducao_orcamento text,
    condicoes_comerciais text,
    texto_garantia text,
    texto_agradecimento text,
    texto_aceite text,
    exibir_endereco_rodape boolean,
    exibir_telefone_rodape boolean,
    exibir_email_rodape boolean,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp without time zone,
    CONSTRAINT empresa_documento_config_condicoes_comerciais_check CHECK ((char_length(condicoes_comerciais) <= 20000)),
    CONSTRAINT empresa_documento_config_cor_primaria_check CHECK (((cor_primaria IS NULL) OR (cor_primaria ~ '^#[0-9A-Fa-f]{6}$'::text))),
    CONSTRAINT empresa_documento_config_cor_secundaria_check CHECK (((cor_secundaria IS NULL) OR (cor_secundaria ~ '^#[0-9A-Fa-f]{6}$'::text))),
    CONSTRAINT empresa_documento_config_cor_texto_check CHECK (((cor_texto IS NULL) OR (cor_texto ~ '^#[0-9A-Fa-f]{6}$'::text))),
    CONSTRAINT empresa_documento_config_introducao_orcamento_check CHECK ((char_length(introducao_orcamento) <= 20000)),
    CONSTRAINT empresa_documento_config_texto_aceite_check CHECK ((char_length(texto_aceite) <= 5000)),
    CONSTRAINT empresa_documento_config_texto_agradecimento_check CHECK ((char_length(texto_agradecimento) <= 2000)),
    CONSTRAINT empresa_documento_config_texto_garantia_check CHECK ((char_length(texto_garantia) <= 20000)),
    CONSTRAINT empresa_documento_config_titulo_orcamento_check CHECK ((char_length(titulo_orcamento) <= 200)),
    CONSTRAINT empresa_documento_config_titulo_os_check CHECK ((char_length(titulo_os) <= 200))
);

CREATE TABLE public.fotos_operacao (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    entidade_tipo text NOT NULL,
    entidade_id uuid NOT NULL,
    storage_path text NOT NULL,
    nome_arquivo text NOT NULL,
    tamanho_bytes bigint NOT NULL,
    mime_type text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT fotos_operacao_caminho CHECK (((split_part(storage_path, '/'::text, 1) = (empresa_id)::text) AND (split_part(storage_path, '/'::text, 2) = lower(entidade_tipo)) AND (split_part(storage_path, '/'::text, 3) = (entidade_id)::text) AND (split_part(storage_path, '/'::text, 4) <> ''::text) AND (split_part(storage_path, '/'::text, 5) = ''::text))),
    CONSTRAINT fotos_operacao_entidade_tipo_check CHECK ((entidade_tipo = ANY (ARRAY['ORDEM_SERVICO'::text, 'PRODUTO'::text]))),
    CONSTRAINT fotos_operacao_mime_type_check CHECK ((mime_type = ANY (ARRAY['image/jpeg'::text, 'image/png'::text, 'image/webp'::text]))),
    CONSTRAINT fotos_operacao_tamanho_bytes_check CHECK (((tamanho_bytes >= 0) AND (tamanho_bytes <= 10485760)))
);

ALTER TABLE ONLY public.documento_assinaturas
    ADD CONSTRAINT documento_assinaturas_assinatura_path_key UNIQUE (assinatura_path);

ALTER TABLE ONLY public.documento_assinaturas
    ADD CONSTRAINT documento_assinaturas_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.empresa_documento_config
    ADD CONSTRAINT empresa_documento_config_empresa_id_key UNIQUE (empresa_id);

ALTER TABLE ONLY public.empresa_documento_config
    ADD CONSTRAINT empresa_documento_config_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.fotos_operacao
    ADD CONSTRAINT fotos_operacao_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.fotos_operacao
    ADD CONSTRAINT fotos_operacao_storage_path_key UNIQUE (storage_path);

CREATE INDEX documento_assinaturas_documento_idx ON public.documento_assinaturas USING btree (empresa_id, tipo_documento, documento_id, assinado_em DESC) WHERE valida;

CREATE INDEX fotos_operacao_registro_idx ON public.fotos_operacao USING btree (empresa_id, entidade_tipo, entidade_id, created_at DESC);

ALTER TABLE public.documento_assinaturas ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.empresa_documento_config ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.fotos_operacao ENABLE ROW LEVEL SECURITY;
