-- A contract's visit keeps the day its schedule planned it for, whatever the agenda does to it afterwards: the
-- processing asks whether a planned day is held by a visit, a cancelled one included, so a visit the user
-- cancelled or moved to another day is never made again on that day. When the system itself withdraws a
-- visit (the schedule changed or switched off, the contract no longer active) the visit lets go of its day,
-- which is then made again as the schedule says. The agenda's save never writes the planned day.
alter table public.agendamentos add column data_prevista date;

-- Existing visits: a live one was planned for its own day. A cancelled one on a day no live visit holds, of a
-- contract and schedule still active, was cancelled by the user (the system makes such a day again at once):
-- it keeps that day, one per day.
update public.agendamentos a set data_prevista = a.data_agendada
where a.contrato_id is not null and a.status <> 'CANCELADO';
update public.agendamentos a set data_prevista = a.data_agendada
from (select distinct on (x.contrato_id, x.data_agendada) x.id
      from public.agendamentos x
      join public.contratos c on c.id = x.contrato_id and c.status = 'ATIVO'
      join public.contrato_agenda_config g on g.contrato_id = c.id and g.ativo
      where x.status = 'CANCELADO'
        and not exists (select 1 from public.agendamentos b
                        where b.contrato_id = x.contrato_id and b.data_agendada = x.data_agendada
                          and b.status <> 'CANCELADO')
      order by x.contrato_id, x.data_agendada, x.updated_at desc) u
where a.id = u.id;

-- One visit per contract and planned day, whatever its status; two may share a day the user chose.
drop index public.agendamentos_contrato_dia_idx;
create unique index agendamentos_contrato_prevista_idx on public.agendamentos (contrato_id, data_prevista)
  where contrato_id is not null;

-- The visits of a contract's schedule from p_hoje to 90 days on (at least the next one), never after the
-- contract's end, one per planned day. With p_reconciliar (the schedule was just saved) the open visits from
-- p_hoje on that no longer fit it are cancelled first and let go of their day: one whose planned day left the
-- series, or one still on its planned day that differs from the schedule; a visit the user moved keeps its
-- day while its planned day is in the series, and one the user cancelled keeps its planned day, so neither
-- is made again. The next visit moves to the first date of the series from p_hoje. The answer is the number
-- of visits made.
create or replace function public.contratos_gerar_visitas(p_contrato_id uuid, p_hoje date, p_reconciliar boolean)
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
      update public.agendamentos a set status = 'CANCELADO', data_prevista = null
      where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje;
    end if;
    return 0;
  end if;

  v_inicio := v_cfg.hora_inicio::time;
  v_fim := v_inicio + make_interval(mins => v_cfg.duracao_minutos);
  v_titulo := coalesce(nullif(btrim(v_cfg.descricao), ''), v_c.titulo);
  -- Far enough to judge the open visits already made (one may lie past the horizon).
  v_ate := greatest(p_hoje + 90, coalesce((select max(a.data_prevista) from public.agendamentos a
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
    update public.agendamentos a set status = 'CANCELADO', data_prevista = null
    where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje
      and a.data_prevista is not null
      and (a.data_prevista >= p_hoje and not a.data_prevista = any(v_serie)
           or a.data_agendada = a.data_prevista
              and (a.tecnico_id is distinct from v_cfg.tecnico_id or a.servico_id is distinct from v_cfg.servico_id
                   or a.cliente_id is distinct from v_c.cliente_id or a.hora_inicio is distinct from v_inicio
                   or a.hora_fim is distinct from v_fim or a.titulo is distinct from v_titulo));
  end if;

  foreach v_data in array v_novas loop
    insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                     hora_inicio, hora_fim, status, contrato_id, data_prevista)
    values (v_c.empresa_id, v_c.cliente_id, v_cfg.tecnico_id, v_cfg.servico_id, v_titulo, v_data, v_inicio, v_fim,
            'ABERTO', v_c.id, v_data)
    on conflict (contrato_id, data_prevista) where contrato_id is not null do nothing;
    get diagnostics v_linhas = row_count;
    v_feitas := v_feitas + v_linhas;
  end loop;

  if v_proxima is not null and v_proxima <> v_cfg.proxima_visita then
    update public.contrato_agenda_config set proxima_visita = v_proxima where id = v_cfg.id;
  end if;
  return v_feitas;
end
$$;

-- The company's run as before, the visits counted by their planned day.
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
  -- to move on. Each contract's schedule and
  -- each day are one index look-up (never a scan of every company's rows), and a run with all made writes
  -- nothing below. The step before today is at most two periods back (a month: in the month before; two
  -- months or more: two periods), so 14 weekly, 8 fortnightly, 5 monthly and 3 longer steps after it reach
  -- past the 90 days.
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
  ),
  dias as materialized (
    select s.contrato_id, s.data
    from serie s
    join proximas p on p.config_id = s.config_id
    where s.data <= p_hoje + 90 or s.data = p.proxima
  )
  select exists (select 1 from proximas p where p.atual <> p.proxima)
      or exists (select 1 from dias d
                 where not exists (select 1 from public.agendamentos a
                                   where a.contrato_id = d.contrato_id and a.data_prevista = d.data
                                   offset 0))
  into v_visitas_devidas;

  -- The visits of each active schedule from today to 90 days on (at least the next one), never after the
  -- contract's end, one per planned day; only a planned day no visit holds is added, so a visit moved or
  -- cancelled in the agenda stays as the user left it; over the same steps.
  if v_visitas_devidas then
    with passos as materialized (
      select g.id as config_id, c.id as contrato_id, g.proxima_visita, g.periodicidade, c.data_fim,
             public.contratos_passo_antes(g.proxima_visita, g.periodicidade, p_hoje) as n0
      from public.contratos c
      join public.contrato_agenda_config g on g.contrato_id = c.id and g.ativo
      where c.empresa_id = p_empresa_id and c.status = 'ATIVO'
    ),
    serie as (
      select p.config_id, p.contrato_id, s.data
      from passos p
      cross join lateral (
        select public.contratos_data_serie(p.proxima_visita, p.periodicidade, p.n0 + k) as data
        from generate_series(0, case p.periodicidade when 'SEMANAL' then 14 when 'QUINZENAL' then 8
                                                     when 'MENSAL' then 5 else 3 end) k
      ) s
      where s.data >= p_hoje and (p.data_fim is null or s.data <= p.data_fim)
    ),
    proximas as (
      select config_id, min(data) as proxima from serie group by config_id
    ),
    novas as (
      insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                       hora_inicio, hora_fim, status, contrato_id, data_prevista)
      select c.empresa_id, c.cliente_id, g.tecnico_id, g.servico_id,
             coalesce(nullif(btrim(g.descricao), ''), c.titulo), s.data, g.hora_inicio::time,
             g.hora_inicio::time + make_interval(mins => g.duracao_minutos), 'ABERTO', c.id, s.data
      from serie s
      join proximas p on p.config_id = s.config_id
      join public.contratos c on c.id = s.contrato_id
      join public.contrato_agenda_config g on g.id = s.config_id
      where (s.data <= p_hoje + 90 or s.data = p.proxima)
        and not exists (select 1 from public.agendamentos a
                        where a.contrato_id = s.contrato_id and a.data_prevista = s.data)
      order by c.numero, s.data
      on conflict (contrato_id, data_prevista) where contrato_id is not null do nothing
      returning 1
    ),
    movidas as (
      update public.contrato_agenda_config g set proxima_visita = p.proxima
      from proximas p
      where g.id = p.config_id and g.proxima_visita <> p.proxima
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

-- A contract that leaves "ATIVO" keeps no open visit from today on; the withdrawn visits let go of their days,
-- made again when the contract is active again.
create or replace function public.contratos_status_visitas() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if old.status = 'ATIVO' and new.status <> 'ATIVO' then
    update public.agendamentos a set status = 'CANCELADO', data_prevista = null
    where a.contrato_id = new.id and a.status = 'ABERTO' and a.data_agendada >= public.hoje_local();
  end if;
  return null;
end
$$;
