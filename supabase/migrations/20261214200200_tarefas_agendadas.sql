-- Scheduled jobs. A job is a function of the schema jobs (security definer, fixed search_path, a bounded batch
-- per run, no grant to the API roles), scheduled with pg_cron by name in a migration of its own.
-- Jobs that need the auth or storage APIs put calls to an edge function in jobs.http_queue: on a hosted project
-- pg_net sends them (URL and service key from Vault: secrets project_url and service_role_key); the local
-- cluster has no pg_net, and `vantiro-backend serve` sends them instead.

do $$
begin
  if not exists (select 1 from pg_available_extensions where name = 'pg_cron') then
    raise exception 'A extensao pg_cron nao esta instalada: rode scripts/setup (pacote postgresql-15-cron).';
  end if;
end
$$;
create extension if not exists pg_cron with schema pg_catalog;
grant usage on schema cron to postgres;
grant all privileges on all tables in schema cron to postgres;

do $$
begin
  if exists (select 1 from pg_available_extensions where name = 'pg_net') then
    create extension if not exists pg_net with schema extensions;
  end if;
end
$$;

create schema if not exists jobs;
revoke all on schema jobs from public, anon, authenticated, service_role;

create table jobs.http_queue (
  id bigint generated always as identity primary key,
  funcao text not null check (funcao ~ '^[a-z0-9_-]{1,64}$'),
  corpo jsonb not null default '{}'::jsonb,
  criado_em timestamptz not null default now(),
  tentativas integer not null default 0,
  -- Also the lease: a sender claims a call by moving this forward while it sends.
  proxima_tentativa_em timestamptz not null default now(),
  concluido_em timestamptz,
  status_http integer,
  resposta text,
  erro text,
  -- Hosted: pg_net's request id; its answer is in net._http_response.
  net_request_id bigint
);
create index http_queue_pendentes_idx on jobs.http_queue (proxima_tentativa_em) where concluido_em is null;
revoke all on jobs.http_queue from public, anon, authenticated, service_role;

-- Queues a POST of p_corpo to the edge function p_funcao, made with the service key.
create function jobs.chamar_funcao(p_funcao text, p_corpo jsonb default '{}'::jsonb) returns bigint
language sql volatile security definer set search_path = '' as $$
  insert into jobs.http_queue (funcao, corpo) values (p_funcao, coalesce(p_corpo, '{}'::jsonb)) returning id
$$;

-- Hosted sender: hands due calls to pg_net. Without pg_net (the local cluster) it leaves them to the server.
create function jobs.enviar_fila_http() returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_url text;
  v_chave text;
  v_chamada record;
  v_enviadas integer := 0;
begin
  if to_regnamespace('net') is null then
    return 0;
  end if;
  select decrypted_secret into v_url from vault.decrypted_secrets where name = 'project_url';
  select decrypted_secret into v_chave from vault.decrypted_secrets where name = 'service_role_key';
  if v_url is null or v_chave is null then
    raise warning 'Fila HTTP: segredos project_url e service_role_key ausentes no Vault.';
    return 0;
  end if;
  for v_chamada in
    select q.id, q.funcao, q.corpo from jobs.http_queue q
    where q.concluido_em is null and q.proxima_tentativa_em <= now()
    order by q.id limit 100 for update skip locked
  loop
    update jobs.http_queue
    set net_request_id = net.http_post(
          url := rtrim(v_url, '/') || '/functions/v1/' || v_chamada.funcao,
          body := v_chamada.corpo,
          headers := jsonb_build_object('Content-Type', 'application/json', 'Authorization', 'Bearer ' || v_chave),
          timeout_milliseconds := 60000),
        tentativas = tentativas + 1,
        concluido_em = now()
    where id = v_chamada.id;
    v_enviadas := v_enviadas + 1;
  end loop;
  return v_enviadas;
end
$$;

-- Forgets finished calls after 30 days, a bounded batch per run.
create function jobs.limpar_fila_http() returns integer
language sql volatile security definer set search_path = '' as $$
  with velhas as (
    select id from jobs.http_queue
    where concluido_em < now() - interval '30 days'
    order by id limit 5000),
  apagadas as (delete from jobs.http_queue q using velhas where q.id = velhas.id returning 1)
  select count(*)::integer from apagadas
$$;

revoke all on function jobs.chamar_funcao(text, jsonb), jobs.enviar_fila_http(), jobs.limpar_fila_http()
  from public, anon, authenticated, service_role;
