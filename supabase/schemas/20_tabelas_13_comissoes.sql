-- Tabelas de comissoes: colunas, chaves, verificacoes e indices.

CREATE TABLE public.comissoes_lancadas (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    empresa_id uuid NOT NULL,
    operacao_id uuid NOT NULL,
    funcionario_id uuid,
    inicio date NOT NULL,
    fim date NOT NULL,
    base text NOT NULL,
    liquido_taxa boolean NOT NULL,
    percentual numeric(9,4) NOT NULL,
    comissao numeric(14,2) NOT NULL,
    despesa_id uuid NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    conteudo_hash text,
    CONSTRAINT comissoes_lancadas_base_check CHECK ((base = ANY (ARRAY['TOTAL'::text, 'SERVICOS'::text]))),
    CONSTRAINT comissoes_lancadas_comissao_check CHECK ((comissao > (0)::numeric)),
    CONSTRAINT comissoes_lancadas_percentual_check CHECK ((percentual > (0)::numeric))
);

ALTER TABLE ONLY public.comissoes_lancadas
    ADD CONSTRAINT comissoes_lancadas_empresa_operacao_key UNIQUE (empresa_id, operacao_id);

ALTER TABLE ONLY public.comissoes_lancadas
    ADD CONSTRAINT comissoes_lancadas_pkey PRIMARY KEY (id);

CREATE INDEX comissoes_lancadas_despesa_idx ON public.comissoes_lancadas USING btree (despesa_id);

CREATE INDEX comissoes_lancadas_empresa_idx ON public.comissoes_lancadas USING btree (empresa_id, created_at DESC);

ALTER TABLE public.comissoes_lancadas ENABLE ROW LEVEL SECURITY;
