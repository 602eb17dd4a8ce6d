-- The days a company's active schedules are due a visit on are worked out in one place, read by the processing
-- both to ask whether any visit is due and to write them. Everything else as before.

-- Each active schedule's days from p_hoje to 90 days on (at least the next one), never after the contract's end,
-- with the next visit the schedule has (atual) and the one it should have (proxima). Each contract's schedule is
-- one index look-up (never a scan of every company's rows). The step before today is at most two periods back
-- (a month: in the month before; two months or more: two periods), so 14 weekly, 8 fortnightly, 5 monthly and
-- 3 longer steps after it reach past the 90 days. Plain SQL so the caller's statements take it in line.
create function public.contratos_dias_previstos(p_empresa_id uuid, p_hoje date)
returns table (config_id uuid, contrato_id uuid, atual date, proxima date, data date)
language sql stable as $$
  with passos as materialized (
    select g.id as config_id, c.id as contrato_id, g.proxima_visita, g.periodicidade, c.data_fim,
           public.contratos_passo_antes(g.proxima_visita, g.periodicidade, p_hoje) as n0
    from public.contratos c
    cross join lateral (select * from public.contrato_agenda_config g
                        where g.contrato_id = c.id and g.ativo offset 0) g
    where c.empresa_id = p_empresa_id and c.status = 'ATIVO'
  ),
  serie as materialized (
    select p.config_id, p.contrato_id, p.proxima_visita, s.data
    from passos p
    cross join lateral (
      select public.contratos_data_serie(p.proxima_visita, p.periodicidade, p.n0 + k) as data
      from generate_series(0, case p.periodicidade when 'SEMANAL' then 14 when 'QUINZENAL' then 8
                                                   when 'MENSAL' then 5 else 3 end) k
    ) s
    where s.data >= p_hoje and (p.data_fim is null or s.data <= p.data_fim)
  ),
  proximas as materialized (
    select config_id, min(proxima_visita) as atual, min(data) as proxima from serie group by config_id
  )
  select s.config_id, s.contrato_id, p.atual, p.proxima, s.data
  from serie s
  join proximas p on p.config_id = s.config_id
  where s.data <= p_hoje + 90 or s.data = p.proxima
$$;
revoke all on function public.contratos_dias_previstos(uuid, date) from public, anon, authenticated, service_role;

create or replace function public.contratos_processar(p_empresa_id uuid, p_hoje date) returns jsonb
language plpgsql volatile security definer set search_path = '' set jit = off as $$
declare
  v_c public.contratos;
  v_fim date;
  v_anos integer;
  v_valor numeric;
  v_proximo date;
  v_cobrancas integer := 0;
  v_visitas integer := 0;
  v_reajustes integer := 0;
  v_alertas integer := 0;
  v_visitas_devidas boolean;
begin
  if not pg_try_advisory_xact_lock(hashtextextended('contratos_processar:' || p_empresa_id, 0)) then
    return null;
  end if;

  -- Renewal: a passed end moves on by whole years until it reaches today.
  for v_c in select * from public.contratos c
             where c.empresa_id = p_empresa_id and c.status = 'ATIVO' and c.renovacao_automatica
               and c.data_fim < p_hoje
             order by c.numero
  loop
    v_anos := 0;
    v_fim := v_c.data_fim;
    while v_fim < p_hoje loop
      v_anos := v_anos + 1;
      v_fim := public.os_adicionar_meses(v_c.data_fim, 12 * v_anos);
    end loop;
    update public.contratos set data_fim = v_fim where id = v_c.id;
  end loop;

  -- Readjustment: each anniversary passed, in cents, before the period's charge is made.
  for v_c in select * from public.contratos c
             where c.empresa_id = p_empresa_id and c.status = 'ATIVO' and c.percentual_reajuste is not null
               and c.proximo_reajuste <= p_hoje
             order by c.numero
  loop
    v_valor := v_c.valor_recorrente;
    v_anos := 0;
    v_proximo := v_c.proximo_reajuste;
    while v_proximo <= p_hoje loop
      v_valor := greatest(round(v_valor * (1 + v_c.percentual_reajuste / 100), 2), 0);
      v_anos := v_anos + 1;
      v_proximo := public.os_adicionar_meses(v_c.proximo_reajuste, 12 * v_anos);
    end loop;
    update public.contratos set valor_recorrente = v_valor, proximo_reajuste = v_proximo where id = v_c.id;
    v_reajustes := v_reajustes + v_anos;
  end loop;

  -- The receivable of the period that holds today, due on the first billing day from the period's start.
  insert into public.contas_receber (empresa_id, cliente_id, conta_id, contrato_id, competencia, descricao,
                                     vencimento, valor_total, valor_recebido, status, ativo)
  select p_empresa_id, c.cliente_id, null, c.id, to_char(c.inicio, 'YYYY-MM'),
         'Contrato ' || c.numero || ' - ' || to_char(c.inicio, 'MM/YYYY'),
         case when make_date(extract(year from c.inicio)::integer, extract(month from c.inicio)::integer,
                             c.dia_vencimento) < c.inicio
              then (make_date(extract(year from c.inicio)::integer, extract(month from c.inicio)::integer,
                              c.dia_vencimento) + interval '1 month')::date
              else make_date(extract(year from c.inicio)::integer, extract(month from c.inicio)::integer,
                             c.dia_vencimento) end,
         c.valor_recorrente, 0, 'PENDENTE', true
  from (
    select c.id, c.cliente_id, c.numero, c.dia_vencimento, c.valor_recorrente, c.data_fim,
           case when public.os_adicionar_meses(c.data_inicio, p.i * p.k) > p_hoje
                then public.os_adicionar_meses(c.data_inicio, (p.i - 1) * p.k)
                else public.os_adicionar_meses(c.data_inicio, p.i * p.k) end as inicio
    from public.contratos c
    cross join lateral (
      select public.contratos_meses(c.periodicidade) as k,
             ((extract(year from p_hoje)::integer - extract(year from c.data_inicio)::integer) * 12
              + extract(month from p_hoje)::integer - extract(month from c.data_inicio)::integer)
             / public.contratos_meses(c.periodicidade) as i
    ) p
    where c.empresa_id = p_empresa_id and c.status = 'ATIVO' and p_hoje >= c.data_inicio
  ) c
  where (c.data_fim is null or c.inicio <= c.data_fim)
    and not exists (select 1 from public.contas_receber cr
                    where cr.contrato_id = c.id and cr.competencia = to_char(c.inicio, 'YYYY-MM'))
  order by c.numero
  on conflict (contrato_id, competencia) do nothing;
  get diagnostics v_cobrancas = row_count;

  -- First whether any visit is due: a planned day no visit holds (cancelled ones included), or a next visit
  -- to move on; a run with all made writes nothing below.
  with dias as materialized (
    select * from public.contratos_dias_previstos(p_empresa_id, p_hoje)
  )
  select exists (select 1 from dias d where d.atual <> d.proxima)
      or exists (select 1 from dias d
                 where not exists (select 1 from public.agendamentos a
                                   where a.contrato_id = d.contrato_id and a.data_prevista = d.data
                                   offset 0))
  into v_visitas_devidas;

  -- Only a planned day no visit holds is added, so a visit moved or cancelled in the agenda stays as the user
  -- left it.
  if v_visitas_devidas then
    with dias as materialized (
      select * from public.contratos_dias_previstos(p_empresa_id, p_hoje)
    ),
    novas as (
      insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                       hora_inicio, hora_fim, status, contrato_id, data_prevista)
      select c.empresa_id, c.cliente_id, g.tecnico_id, g.servico_id,
             coalesce(nullif(btrim(g.descricao), ''), c.titulo), d.data, g.hora_inicio::time,
             g.hora_inicio::time + make_interval(mins => g.duracao_minutos), 'ABERTO', c.id, d.data
      from dias d
      join public.contratos c on c.id = d.contrato_id
      join public.contrato_agenda_config g on g.id = d.config_id
      where not exists (select 1 from public.agendamentos a
                        where a.contrato_id = d.contrato_id and a.data_prevista = d.data)
      order by c.numero, d.data
      on conflict (contrato_id, data_prevista) where contrato_id is not null do nothing
      returning 1
    ),
    movidas as (
      update public.contrato_agenda_config g set proxima_visita = d.proxima
      from (select distinct config_id, proxima from dias) d
      where g.id = d.config_id and g.proxima_visita <> d.proxima
    )
    select count(*) into v_visitas from novas;
  end if;

  insert into public.contrato_alertas (empresa_id, contrato_id, conta_receber_id, tipo, mensagem)
  select p_empresa_id, c.id, cr.id, 'COBRANCA_ATRASADA',
         format('Cobranca "%s" vencida em %s.', cr.descricao, to_char(cr.vencimento, 'DD/MM/YYYY'))
  from public.contas_receber cr
  join public.contratos c on c.id = cr.contrato_id
  where cr.empresa_id = p_empresa_id and c.status = 'ATIVO' and cr.ativo
    and cr.status in ('PENDENTE', 'VENCIDO', 'PARCIAL') and cr.vencimento < p_hoje
    and not exists (select 1 from public.contrato_alertas a where a.conta_receber_id = cr.id)
  on conflict (conta_receber_id) where conta_receber_id is not null do nothing;
  get diagnostics v_alertas = row_count;

  return jsonb_build_object('cobrancas', v_cobrancas, 'visitas', v_visitas, 'reajustes', v_reajustes,
                            'alertas', v_alertas);
end
$$;

