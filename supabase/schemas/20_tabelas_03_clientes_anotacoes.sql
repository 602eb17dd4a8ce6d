-- Tabelas de clientes anotacoes: colunas, chaves, verificacoes e indices.

CREATE TABLE public.anotacoes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid DEFAULT public.current_empresa_id() NOT NULL,
    autor_id uuid NOT NULL,
    titulo text NOT NULL,
    conteudo text DEFAULT ''::text NOT NULL,
    compartilhada boolean DEFAULT false NOT NULL,
    fixada boolean DEFAULT false NOT NULL,
    cor text DEFAULT '#FFF7CC'::text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT anotacoes_conteudo_check CHECK ((length(conteudo) <= 20000)),
    CONSTRAINT anotacoes_cor_check CHECK ((cor = ANY (ARRAY['#FFF7CC'::text, '#DBEAFE'::text, '#DCFCE7'::text, '#FCE7F3'::text, '#F3E8FF'::text, '#FFFFFF'::text]))),
    CONSTRAINT anotacoes_titulo_check CHECK (((length(btrim(titulo)) >= 1) AND (length(btrim(titulo)) <= 160)))
);

CREATE TABLE public.clientes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    tipo_pessoa text DEFAULT 'FISICA'::text NOT NULL,
    nome text NOT NULL,
    nome_fantasia text,
    cpf_cnpj text,
    rg_ie text,
    telefone text,
    telefone2 text,
    email text,
    cep text,
    logradouro text,
    numero text,
    bairro text,
    cidade text,
    uf text,
    complemento text,
    referencia text,
    observacao text,
    ativo boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT clientes_nome_preenchido CHECK ((nome ~ '[^[:space:]]'::text)),
    CONSTRAINT clientes_tipo_pessoa_check CHECK ((tipo_pessoa = ANY (ARRAY['FISICA'::text, 'JURIDICA'::text])))
);

ALTER TABLE ONLY public.anotacoes
    ADD CONSTRAINT anotacoes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.clientes
    ADD CONSTRAINT clientes_pkey PRIMARY KEY (id);

CREATE INDEX anotacoes_autor_idx ON public.anotacoes USING btree (autor_id);

CREATE INDEX anotacoes_empresa_idx ON public.anotacoes USING btree (empresa_id, fixada DESC, updated_at DESC);

CREATE INDEX clientes_empresa_nome_idx ON public.clientes USING btree (empresa_id, nome);

ALTER TABLE public.anotacoes ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.clientes ENABLE ROW LEVEL SECURITY;
