-- Tabelas de tarefas: colunas, chaves, verificacoes e indices.

CREATE TABLE jobs.contratos_processados (
    empresa_id uuid NOT NULL,
    dia date NOT NULL
);

CREATE TABLE jobs.http_queue (
    id bigint NOT NULL,
    funcao text NOT NULL,
    corpo jsonb DEFAULT '{}'::jsonb NOT NULL,
    criado_em timestamp with time zone DEFAULT now() NOT NULL,
    tentativas integer DEFAULT 0 NOT NULL,
    proxima_tentativa_em timestamp with time zone DEFAULT now() NOT NULL,
    concluido_em timestamp with time zone,
    status_http integer,
    resposta text,
    erro text,
    net_request_id bigint,
    CONSTRAINT http_queue_funcao_check CHECK ((funcao ~ '^[a-z0-9_-]{1,64}$'::text))
);

ALTER TABLE jobs.http_queue ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY (
    SEQUENCE NAME jobs.http_queue_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1
);

ALTER TABLE ONLY jobs.contratos_processados
    ADD CONSTRAINT contratos_processados_pkey PRIMARY KEY (empresa_id);

ALTER TABLE ONLY jobs.http_queue
    ADD CONSTRAINT http_queue_pkey PRIMARY KEY (id);

CREATE INDEX http_queue_pendentes_idx ON jobs.http_queue USING btree (proxima_tentativa_em) WHERE (concluido_em IS NULL);
