-- Esquemas, extensoes, tipos e sequencias.

CREATE EXTENSION IF NOT EXISTS pg_cron WITH SCHEMA pg_catalog;

CREATE SCHEMA jobs;

CREATE SEQUENCE public.solicitacoes_titulares_protocolo_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;
