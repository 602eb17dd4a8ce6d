-- The server's work on recurring contracts: each active contract's receivable of the current period, its yearly
-- readjustment and renewal, the visits of its schedule and the alerts of overdue charges. Every run may be
-- repeated: receivables are unique per contract and period, visits per contract and day, alerts per
-- receivable, and one run per company holds its lock.

-- Months in a period of a contract or visit schedule; null for the periods counted in days.
create function public.contratos_meses(p_periodicidade text) returns integer
language sql immutable set search_path = '' as $$
  select case p_periodicidade when 'MENSAL' then 1 when 'BIMESTRAL' then 2 when 'TRIMESTRAL' then 3
                              when 'SEMESTRAL' then 6 when 'ANUAL' then 12 end
$$;

-- The n-th date of a series that starts at p_base.
create function public.contratos_data_serie(p_base date, p_periodicidade text, p_n integer) returns date
language sql immutable set search_path = '' as $$
  select case p_periodicidade when 'SEMANAL' then p_base + 7 * p_n when 'QUINZENAL' then p_base + 14 * p_n
              else public.os_adicionar_meses(p_base, p_n * public.contratos_meses(p_periodicidade)) end
$$;

-- The step of the series just before p_data (0 when p_data is not after the start): a walk from there on
-- reaches every date of the series from p_data.
create function public.contratos_passo_antes(p_base date, p_periodicidade text, p_data date) returns integer
language sql immutable set search_path = '' as $$
  select greatest(0, case p_periodicidade
    when 'SEMANAL' then (p_data - p_base) / 7 - 1
    when 'QUINZENAL' then (p_data - p_base) / 14 - 1
    else ((extract(year from p_data)::integer - extract(year from p_base)::integer) * 12
          + extract(month from p_data)::integer - extract(month from p_base)::integer)
         / public.contratos_meses(p_periodicidade) - 1 end)
$$;

-- The visits of a contract's schedule from p_hoje to 90 days on (at least the next one), never after the
-- contract's end, one per day. With p_reconciliar (the schedule was just saved) the open visits from p_hoje on
-- that no longer match it are cancelled first; the daily processing only adds what is missing, so a visit
-- moved in the agenda stays as it was moved. The next visit moves to the first date of the series from p_hoje.
-- The answer is the number of visits made.
create function public.contratos_gerar_visitas(p_contrato_id uuid, p_hoje date, p_reconciliar boolean)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_c public.contratos;
  v_cfg public.contrato_agenda_config;
  v_inicio time;
  v_fim time;
  v_titulo text;
  v_serie date[] := '{}';
  v_novas date[] := '{}';
  v_data date;
  v_proxima date;
  v_n integer;
  v_ultimo_n integer;
  v_ate date;
  v_feitas integer := 0;
  v_linhas integer;
begin
  select * into v_c from public.contratos c where c.id = p_contrato_id;
  select * into v_cfg from public.contrato_agenda_config g where g.contrato_id = p_contrato_id;
  if v_c.id is null or v_cfg.id is null then
    return 0;
  end if;
  if not v_cfg.ativo or upper(v_c.status) <> 'ATIVO' then
    if p_reconciliar then
      update public.agendamentos a set status = 'CANCELADO'
      where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje;
    end if;
    return 0;
  end if;

  v_inicio := v_cfg.hora_inicio::time;
  v_fim := v_inicio + make_interval(mins => v_cfg.duracao_minutos);
  v_titulo := coalesce(nullif(btrim(v_cfg.descricao), ''), v_c.titulo);
  -- Far enough to judge the open visits already made (one may lie past the horizon).
  v_ate := greatest(p_hoje + 90, coalesce((select max(a.data_agendada) from public.agendamentos a
                                           where a.contrato_id = p_contrato_id and a.status = 'ABERTO'), p_hoje));
  v_n := public.contratos_passo_antes(v_cfg.proxima_visita, v_cfg.periodicidade, p_hoje);
  v_ultimo_n := v_n + 2000;
  loop
    v_data := public.contratos_data_serie(v_cfg.proxima_visita, v_cfg.periodicidade, v_n);
    exit when v_n > v_ultimo_n or (v_c.data_fim is not null and v_data > v_c.data_fim);
    exit when v_data > v_ate and v_proxima is not null;
    if v_data >= p_hoje then
      v_proxima := coalesce(v_proxima, v_data);
      v_serie := v_serie || v_data;
      if v_data <= p_hoje + 90 or v_data = v_proxima then
        v_novas := v_novas || v_data;
      end if;
    end if;
    v_n := v_n + 1;
  end loop;

  if p_reconciliar then
    update public.agendamentos a set status = 'CANCELADO'
    where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje
      and (not a.data_agendada = any(v_serie) or a.tecnico_id is distinct from v_cfg.tecnico_id
           or a.servico_id is distinct from v_cfg.servico_id or a.cliente_id is distinct from v_c.cliente_id
           or a.hora_inicio is distinct from v_inicio or a.hora_fim is distinct from v_fim
           or a.titulo is distinct from v_titulo);
  end if;

  foreach v_data in array v_novas loop
    insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                     hora_inicio, hora_fim, status, contrato_id)
    values (v_c.empresa_id, v_c.cliente_id, v_cfg.tecnico_id, v_cfg.servico_id, v_titulo, v_data, v_inicio, v_fim,
            'ABERTO', v_c.id)
    on conflict (contrato_id, data_agendada) where contrato_id is not null and status <> 'CANCELADO' do nothing;
    get diagnostics v_linhas = row_count;
    v_feitas := v_feitas + v_linhas;
  end loop;

  if v_proxima is not null and v_proxima <> v_cfg.proxima_visita then
    update public.contrato_agenda_config set proxima_visita = v_proxima where id = v_cfg.id;
  end if;
  return v_feitas;
end
$$;

-- One run for a company on the given day; null when another run of the company holds the lock (the caller
-- answers at once instead of waiting). Writes of a contract: its end (renewal), value and next readjustment.
create function public.contratos_processar(p_empresa_id uuid, p_hoje date) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_c public.contratos;
  v_k integer;
  v_i integer;
  v_inicio date;
  v_vencimento date;
  v_fim date;
  v_anos integer;
  v_valor numeric;
  v_proximo date;
  v_cobrancas integer := 0;
  v_visitas integer := 0;
  v_reajustes integer := 0;
  v_alertas integer := 0;
  v_linhas integer;
begin
  if not pg_try_advisory_xact_lock(hashtextextended('contratos_processar:' || p_empresa_id, 0)) then
    return null;
  end if;
  for v_c in select * from public.contratos c where c.empresa_id = p_empresa_id and c.status = 'ATIVO'
             order by c.numero
  loop
    -- Renewal: a passed end moves on by whole years until it reaches today.
    if v_c.renovacao_automatica and v_c.data_fim is not null and v_c.data_fim < p_hoje then
      v_anos := 0;
      v_fim := v_c.data_fim;
      while v_fim < p_hoje loop
        v_anos := v_anos + 1;
        v_fim := public.os_adicionar_meses(v_c.data_fim, 12 * v_anos);
      end loop;
      update public.contratos set data_fim = v_fim where id = v_c.id;
      v_c.data_fim := v_fim;
    end if;

    -- Readjustment: each anniversary passed, in cents, before the period's charge is made.
    if v_c.percentual_reajuste is not null and v_c.proximo_reajuste is not null
       and v_c.proximo_reajuste <= p_hoje then
      v_valor := v_c.valor_recorrente;
      v_anos := 0;
      v_proximo := v_c.proximo_reajuste;
      while v_proximo <= p_hoje loop
        v_valor := greatest(round(v_valor * (1 + v_c.percentual_reajuste / 100), 2), 0);
        v_anos := v_anos + 1;
        v_proximo := public.os_adicionar_meses(v_c.proximo_reajuste, 12 * v_anos);
      end loop;
      update public.contratos set valor_recorrente = v_valor, proximo_reajuste = v_proximo where id = v_c.id;
      v_c.valor_recorrente := v_valor;
      v_reajustes := v_reajustes + v_anos;
    end if;

    -- The receivable of the period that holds today, due on the first billing day from the period's start.
    if p_hoje >= v_c.data_inicio then
      v_k := public.contratos_meses(v_c.periodicidade);
      v_i := ((extract(year from p_hoje)::integer - extract(year from v_c.data_inicio)::integer) * 12
              + extract(month from p_hoje)::integer - extract(month from v_c.data_inicio)::integer) / v_k;
      v_inicio := public.os_adicionar_meses(v_c.data_inicio, v_i * v_k);
      if v_inicio > p_hoje then
        v_i := v_i - 1;
        v_inicio := public.os_adicionar_meses(v_c.data_inicio, v_i * v_k);
      end if;
      if v_c.data_fim is null or v_inicio <= v_c.data_fim then
        v_vencimento := make_date(extract(year from v_inicio)::integer, extract(month from v_inicio)::integer,
                                  v_c.dia_vencimento);
        if v_vencimento < v_inicio then
          v_vencimento := (v_vencimento + interval '1 month')::date;
        end if;
        insert into public.contas_receber (empresa_id, cliente_id, conta_id, contrato_id, competencia, descricao,
                                           vencimento, valor_total, valor_recebido, status, ativo)
        values (p_empresa_id, v_c.cliente_id, null, v_c.id, to_char(v_inicio, 'YYYY-MM'),
                'Contrato ' || v_c.numero || ' - ' || to_char(v_inicio, 'MM/YYYY'), v_vencimento,
                v_c.valor_recorrente, 0, 'PENDENTE', true)
        on conflict (contrato_id, competencia) do nothing;
        get diagnostics v_linhas = row_count;
        v_cobrancas := v_cobrancas + v_linhas;
      end if;
    end if;

    if exists (select 1 from public.contrato_agenda_config g where g.contrato_id = v_c.id and g.ativo) then
      v_visitas := v_visitas + public.contratos_gerar_visitas(v_c.id, p_hoje, false);
    end if;
  end loop;

  insert into public.contrato_alertas (empresa_id, contrato_id, conta_receber_id, tipo, mensagem)
  select p_empresa_id, c.id, cr.id, 'COBRANCA_ATRASADA',
         format('Cobranca "%s" vencida em %s.', cr.descricao, to_char(cr.vencimento, 'DD/MM/YYYY'))
  from public.contas_receber cr
  join public.contratos c on c.id = cr.contrato_id
  where cr.empresa_id = p_empresa_id and c.status = 'ATIVO' and cr.ativo
    and cr.status in ('PENDENTE', 'VENCIDO', 'PARCIAL') and cr.vencimento < p_hoje
  on conflict (conta_receber_id) where conta_receber_id is not null do nothing;
  get diagnostics v_alertas = row_count;

  return jsonb_build_object('cobrancas', v_cobrancas, 'visitas', v_visitas, 'reajustes', v_reajustes,
                            'alertas', v_alertas);
end
$$;

-- The answer as the screen shows it, e.g. "2 cobrancas, 3 visitas, 1 reajuste, 0 alertas".
create function public.contratos_resumo(p_resultado jsonb) returns text
language sql immutable set search_path = '' as $$
  select case when p_resultado is null then 'Processamento ja em andamento.' else
    concat_ws(', ',
      (p_resultado ->> 'cobrancas') || case when (p_resultado ->> 'cobrancas')::integer = 1 then ' cobranca' else ' cobrancas' end,
      (p_resultado ->> 'visitas') || case when (p_resultado ->> 'visitas')::integer = 1 then ' visita' else ' visitas' end,
      (p_resultado ->> 'reajustes') || case when (p_resultado ->> 'reajustes')::integer = 1 then ' reajuste' else ' reajustes' end,
      (p_resultado ->> 'alertas') || case when (p_resultado ->> 'alertas')::integer = 1 then ' alerta' else ' alertas' end)
  end
$$;

create function public.processar_contratos_recorrentes(p_empresa_id uuid) returns text
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_empresa_id is null or p_empresa_id is distinct from public.current_empresa_id()
     or not public.has_permissao('contratos') then
    raise exception 'Acesso negado.' using errcode = '42501';
  end if;
  return public.contratos_resumo(public.contratos_processar(p_empresa_id, public.hoje_local()));
end
$$;

create function public.gerar_visitas_contrato(p_contrato_id uuid) returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_c public.contratos;
  v_cfg public.contrato_agenda_config;
begin
  select * into v_c from public.contratos c where c.id = p_contrato_id and c.empresa_id = public.current_empresa_id();
  if v_c.id is null or not public.has_permissao('contratos') then
    raise exception 'Acesso negado.' using errcode = '42501';
  end if;
  -- After a processing of the company that is under way.
  perform pg_advisory_xact_lock(hashtextextended('contratos_processar:' || v_c.empresa_id, 0));
  select * into v_cfg from public.contrato_agenda_config g where g.contrato_id = v_c.id;
  if v_cfg.id is null then
    raise exception 'Programacao de visitas nao encontrada.';
  end if;
  if upper(v_c.status) <> 'ATIVO' then
    raise exception 'Ative o contrato antes de programar as visitas.';
  end if;
  if v_cfg.ativo and v_c.data_fim is not null and v_cfg.proxima_visita > v_c.data_fim then
    raise exception 'A data escolhida esta depois do fim do contrato.';
  end if;
  return public.contratos_gerar_visitas(v_c.id, public.hoje_local(), true);
end
$$;

-- A contract that leaves "ATIVO" keeps no open visit from today on.
create function public.contratos_status_visitas() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if old.status = 'ATIVO' and new.status <> 'ATIVO' then
    update public.agendamentos a set status = 'CANCELADO'
    where a.contrato_id = new.id and a.status = 'ABERTO' and a.data_agendada >= public.hoje_local();
  end if;
  return null;
end
$$;
create trigger contratos_status_visitas after update of status on public.contratos
  for each row execute function public.contratos_status_visitas();

revoke all on function public.contratos_meses(text), public.contratos_data_serie(date, text, integer),
  public.contratos_passo_antes(date, text, date), public.contratos_gerar_visitas(uuid, date, boolean),
  public.contratos_processar(uuid, date), public.contratos_resumo(jsonb),
  public.processar_contratos_recorrentes(uuid), public.gerar_visitas_contrato(uuid),
  public.contratos_status_visitas()
  from public, anon, authenticated, service_role;
grant execute on function public.processar_contratos_recorrentes(uuid), public.gerar_visitas_contrato(uuid)
  to authenticated, service_role;

-- The daily run: each company with active contracts once per local day, a bounded batch per call (the cron
-- runs hourly, so companies left over are taken by the next call). A company whose run fails is left for the
-- next call and does not stop the others.
create table jobs.contratos_processados (
  empresa_id uuid primary key references public.empresas(id) on delete cascade,
  dia date not null
);
revoke all on jobs.contratos_processados from public, anon, authenticated, service_role;

create function jobs.processar_contratos() returns integer
language plpgsql volatile security definer set search_path = '' as $$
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
revoke all on function jobs.processar_contratos() from public, anon, authenticated, service_role;
