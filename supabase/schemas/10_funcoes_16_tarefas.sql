-- Funcoes de tarefas. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION jobs.chamar_funcao(p_funcao text, p_corpo jsonb DEFAULT '{}'::jsonb) RETURNS bigint
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  insert into jobs.http_queue (funcao, corpo) values (p_funcao, coalesce(p_corpo, '{}'::jsonb)) returning id
$$;

CREATE FUNCTION jobs.enviar_fila_http() RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION jobs.indicadores_consolidar_itens(p_limite integer DEFAULT 50000) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_n integer;
begin
  if not pg_catalog.pg_try_advisory_xact_lock(pg_catalog.hashtext('jobs.indicadores_consolidar_itens')) then
    return 0;
  end if;
  with lote as (
    -- A range of the key, not a join: read as one scan however few rows the statistics expect.
    delete from public.indicadores_itens_pendentes p
    where p.id < (select min(q.id) from public.indicadores_itens_pendentes q) + p_limite
    returning p.*
  ), somas as (
    select l.empresa_id, l.fuso, l.tipo, l.mes, l.item, sum(l.linhas) as linhas, sum(l.milesimos) as milesimos,
           sum(l.centavos) as centavos
    from lote l
    where exists (select from public.empresas e where e.id = l.empresa_id)
    group by 1, 2, 3, 4, 5
  ), gravadas as (
    insert into public.indicadores_itens_mes as s (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
    select * from somas order by 1, 2, 3, 4, 5
    on conflict (empresa_id, fuso, tipo, mes, item) do update
      set linhas = s.linhas + excluded.linhas, milesimos = s.milesimos + excluded.milesimos,
          centavos = s.centavos + excluded.centavos
  ), anuais as (
    insert into public.indicadores_itens_ano as s (empresa_id, fuso, tipo, ano, item, linhas, milesimos, centavos)
    select m.empresa_id, m.fuso, m.tipo, date_trunc('year', m.mes::timestamp)::date, m.item, sum(m.linhas),
           sum(m.milesimos), sum(m.centavos)
    from somas m
    group by 1, 2, 3, 4, 5
    order by 1, 2, 3, 4, 5
    on conflict (empresa_id, fuso, tipo, ano, item) do update
      set linhas = s.linhas + excluded.linhas, milesimos = s.milesimos + excluded.milesimos,
          centavos = s.centavos + excluded.centavos
  )
  select (select count(*) from lote) into v_n;
  return v_n;
end
$$;

CREATE FUNCTION jobs.limpar_fila_http() RETURNS integer
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  with velhas as (
    select id from jobs.http_queue
    where concluido_em < now() - interval '30 days'
    order by id limit 5000),
  apagadas as (delete from jobs.http_queue q using velhas where q.id = velhas.id returning 1)
  select count(*)::integer from apagadas
$$;

CREATE FUNCTION jobs.marcar_contas_vencidas(p_hoje date DEFAULT public.hoje_local()) RETURNS integer
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  with devidas as (
    select id from public.contas_receber
    where status = 'PENDENTE' and ativo and vencimento < p_hoje
    order by vencimento, id limit 5000
    for update skip locked),
  marcadas as (
    update public.contas_receber c set status = 'VENCIDO' from devidas where c.id = devidas.id returning 1)
  select count(*)::integer from marcadas
$$;

CREATE FUNCTION jobs.processar_contratos() RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_hoje date := public.hoje_local();
  v_empresa uuid;
  v_feitas integer := 0;
begin
  for v_empresa in
    select distinct c.empresa_id from public.contratos c
    where c.status = 'ATIVO'
      and not exists (select 1 from jobs.contratos_processados p where p.empresa_id = c.empresa_id and p.dia >= v_hoje)
    order by 1
    limit 200
  loop
    begin
      if public.contratos_processar(v_empresa, v_hoje) is not null then
        insert into jobs.contratos_processados as p (empresa_id, dia) values (v_empresa, v_hoje)
        on conflict (empresa_id) do update set dia = excluded.dia;
        v_feitas := v_feitas + 1;
      end if;
    exception when others then
      raise warning 'Contratos da empresa %: %', v_empresa, sqlerrm;
    end;
  end loop;
  return v_feitas;
end
$$;

CREATE FUNCTION jobs.processar_exclusoes() RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if not (exists (select 1 from public.solicitacoes_titulares s
                  where s.exclusao_agendada_em <= now() and s.exclusao_cancelada_em is null
                    and s.exclusao_processada_em is null)
          or exists (select 1 from public.exclusao_remocoes_devidas(1)))
     or exists (select 1 from jobs.http_queue q where q.funcao = 'processar-exclusoes' and q.concluido_em is null) then
    return 0;
  end if;
  perform jobs.chamar_funcao('processar-exclusoes', '{}'::jsonb);
  return 1;
end
$$;
