-- Funcoes de indicadores. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid DEFAULT NULL::uuid, p_cliente_id uuid DEFAULT NULL::uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    SET plan_cache_mode TO 'force_custom_plan'
    SET jit TO 'off'
    AS $$
declare
  v_empresa uuid := public.indicadores_verificar(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id);
  v_fuso text := public.fuso_horario_local();
  v_hoje date := public.hoje_local();
  v_dias integer := p_fim - p_inicio + 1;
  v_recebido numeric;
  v_tipo text;
  v_out jsonb;
begin
  -- Money in and out, the previous period, the months and the receipts from one reading of the ledger, summed
  -- per month as it is read: the entries themselves are never kept.
  with g as (
    select l.tipo, l.recebivel, l.data >= p_inicio as atual,
           case when l.data >= p_inicio then date_trunc('month', l.data::timestamp)::date end as mes,
           sum(l.valor) as valor
    from public.indicadores_lancamentos(v_empresa, p_inicio - v_dias, p_fim, p_tecnico_id, p_cliente_id) l
    group by 1, 2, 3, 4
  ), t as (
    select coalesce(sum(g.valor) filter (where g.tipo = 'ENTRADA' and g.atual), 0) as entradas,
           coalesce(sum(g.valor) filter (where g.tipo = 'SAIDA' and g.atual), 0) as saidas,
           coalesce(sum(g.valor) filter (where g.tipo = 'ENTRADA' and not g.atual), 0) as entradas_anterior,
           coalesce(sum(g.valor) filter (where g.tipo = 'SAIDA' and not g.atual), 0) as saidas_anterior,
           coalesce(sum(g.valor) filter (where g.recebivel and g.atual), 0) as recebido
    from g
  )
  select jsonb_build_object(
    'resumo_financeiro', jsonb_build_object('entradas', t.entradas, 'saidas', t.saidas,
                                            'resultado', t.entradas - t.saidas),
    'comparacao', jsonb_build_object('entradas_anterior', t.entradas_anterior, 'saidas_anterior', t.saidas_anterior,
                                     'resultado_anterior', t.entradas_anterior - t.saidas_anterior),
    -- One element per calendar month the period touches, each cut to the period.
    'financeiro_mensal', (
      select coalesce(jsonb_agg(jsonb_build_object('mes', to_char(m.mes, 'MM/YYYY'), 'entradas', mv.entradas,
                                                   'saidas', mv.saidas) order by m.mes), '[]'::jsonb)
      from generate_series(date_trunc('month', p_inicio)::date, p_fim, interval '1 month') as m(mes)
      left join (
        select g.mes, sum(g.valor) filter (where g.tipo = 'ENTRADA') as entradas,
               sum(g.valor) filter (where g.tipo = 'SAIDA') as saidas
        from g where g.atual group by 1
      ) x on x.mes = m.mes::date
      cross join lateral (select coalesce(x.entradas, 0) as entradas, coalesce(x.saidas, 0) as saidas) mv)),
    t.recebido
  into v_out, v_recebido
  from t;

  -- Receivables: open and overdue as of today; received = their receipts dated in the period.
  v_out := v_out || jsonb_build_object('recebimentos', (
    select jsonb_build_object(
      'pendente', coalesce(sum(cr.valor_total - coalesce(cr.valor_recebido, 0))
                             filter (where cr.status not in ('RECEBIDO', 'CANCELADO')), 0),
      'vencido', coalesce(sum(cr.valor_total - coalesce(cr.valor_recebido, 0))
                            filter (where cr.status not in ('RECEBIDO', 'CANCELADO') and cr.vencimento < v_hoje), 0),
      'recebido', v_recebido)
    from public.contas_receber cr
    left join public.ordens_servico o on o.id = cr.ordem_servico_id and o.empresa_id = v_empresa
    where cr.empresa_id = v_empresa and cr.ativo
      and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
      and (p_cliente_id is null or cr.cliente_id = p_cliente_id)));

  -- Stock as of today, for the whole company: the figures of estoque_saldos, with the reservations (lines of
  -- open orders not yet taken from stock, of active products) read from this company's lines only, where the
  -- view reads every company's. The reservations are one sum of the lines, not a sum per product joined to
  -- the products (a quantity's sums keep its three decimals either way); 0.000 as soon as there is a product.
  v_out := v_out || jsonb_build_object('estoque', (
    select jsonb_build_object(
      'valor_custo', coalesce(sum(round(greatest(p.estoque_atual, 0) * p.custo, 2)), 0),
      'itens_baixos', count(*) filter (where p.estoque_atual < p.estoque_minimo),
      'reservado', case when count(*) = 0 then 0 else coalesce(sum(r.quantidade), 0.000) end)
    from public.produtos p
    left join (select l.produto_id, sum(l.quantidade) as quantidade
               from public.ordens_servico o
               join public.ordem_servico_produtos l on l.ordem_servico_id = o.id and l.empresa_id = v_empresa
               where o.empresa_id = v_empresa and o.status in ('ABERTA', 'EM_ANDAMENTO') and o.ativo
                 and not o.estoque_baixado
               group by l.produto_id) r on r.produto_id = p.id
    where p.empresa_id = v_empresa and p.ativo));

  -- Contracts as of today, for the whole company: the active ones, their charges as a monthly amount (a
  -- quarterly charge counts a third; amounts of different periods would not add up otherwise), and the active
  -- ones whose term ends within 30 days without renewing itself.
  v_out := v_out || jsonb_build_object('contratos', (
    select jsonb_build_object(
      'ativos', count(*),
      'receita_recorrente', coalesce(round(sum(c.valor_recorrente / public.contratos_meses(c.periodicidade)), 2), 0),
      'vencendo', count(*) filter (where c.data_fim between v_hoje and v_hoje + 30 and not c.renovacao_automatica))
    from public.contratos c
    where c.empresa_id = v_empresa and c.status = 'ATIVO'));

  -- Orders per status, placed in the period as every other figure places them.
  v_out := v_out || jsonb_build_object('os_status', (
    select coalesce(jsonb_agg(jsonb_build_object('status', x.status, 'quantidade', x.quantidade, 'valor', x.valor)
                              order by x.quantidade desc, x.valor desc, x.status), '[]'::jsonb)
    from (select o.status, count(*) as quantidade, coalesce(sum(o.valor_final), 0) as valor
          from public.indicadores_ordens_periodo(v_empresa, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
          group by o.status) x));

  -- Lines of the period's documents, one list per statement (see above).
  foreach v_tipo in array array['SERVICO', 'PRODUTO'] loop
    v_out := v_out || jsonb_build_object(case v_tipo when 'SERVICO' then 'servicos_top' else 'produtos_top' end, (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'quantidade', t.quantidade, 'valor', t.valor)
                                order by t.quantidade desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select x.nome, x.quantidade, x.valor
            from public.indicadores_mais_vendidos(v_empresa, p_inicio, p_fim, p_tecnico_id, p_cliente_id, v_tipo,
                                                  v_fuso) x
            order by 2 desc, 3 desc, 1 limit 10) t));
  end loop;

  -- The period's orders and sales read once each, summed per customer and per technician (orders) and in all
  -- (sales) in one pass; technicians by their concluded orders, customers by their orders and sales, the names
  -- of the first ones looked up last. The groups of a column summed out (and those without a customer or a
  -- technician) have it null and count in no list.
  with o as (
    select o.cliente_id, o.tecnico_id, count(*) as atendimentos, sum(o.valor_final) as valor,
           count(*) filter (where o.status = 'CONCLUIDA') as concluidas,
           sum(o.valor_final) filter (where o.status = 'CONCLUIDA') as valor_concluidas
    from public.indicadores_ordens(v_empresa, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
    group by grouping sets ((o.cliente_id), (o.tecnico_id))
  ), v as (
    select v.cliente_id, grouping(v.cliente_id) = 1 as todas, count(*) as atendimentos, sum(v.valor_total) as valor
    from public.indicadores_vendas(v_empresa, p_inicio, p_fim, p_tecnico_id, p_cliente_id, v_fuso) v
    group by grouping sets ((v.cliente_id), ())
  )
  select v_out || jsonb_build_object(
    'vendas', (
      select jsonb_build_object('quantidade', v.atendimentos, 'valor', coalesce(v.valor, 0),
                                'ticket_medio', coalesce(round(v.valor / nullif(v.atendimentos, 0), 2), 0))
      from v where v.todas),
    'tecnicos', (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'concluidas', t.concluidas, 'valor', t.valor)
                                order by t.concluidas desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select u.nome, o.concluidas, o.valor_concluidas as valor
            from o
            join public.empresa_usuarios u on u.id = o.tecnico_id
            where o.concluidas > 0
            order by 2 desc, 3 desc, 1 limit 10) t),
    'clientes_top', (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'atendimentos', t.atendimentos, 'valor', t.valor)
                                order by t.atendimentos desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select c.nome, a.atendimentos, a.valor
            from (select a.cliente_id, sum(a.atendimentos)::bigint as atendimentos, sum(a.valor) as valor,
                         rank() over (order by sum(a.atendimentos) desc, sum(a.valor) desc) as posicao
                  from (select o.cliente_id, o.atendimentos, o.valor from o where o.cliente_id is not null
                        union all
                        select v.cliente_id, v.atendimentos, v.valor from v where v.cliente_id is not null) a
                  group by a.cliente_id) a
            join public.clientes c on c.id = a.cliente_id
            where a.posicao <= 10
            order by 2 desc, 3 desc, 1 limit 10) t))
  into v_out;
  return v_out;
end
$$;

CREATE FUNCTION public.indicadores_itens_linhas_os_alteradas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
  v_antigas jsonb;
  v_novas jsonb;
begin
  if tg_op <> 'INSERT' then
    select jsonb_agg(x) into v_antigas from antigas x;
  end if;
  if tg_op <> 'DELETE' then
    select jsonb_agg(x) into v_novas from novas x;
  end if;
  if v_antigas is null and v_novas is null then
    return null;
  end if;
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select o.empresa_id, '', tg_argv[0], date_trunc('month', coalesce(o.data_execucao, o.data_abertura,
                                                                    (o.created_at at time zone v_fuso)::date)::timestamp)::date,
         l.item, sum(l.sinal), sum(l.sinal * l.quantidade), sum(l.sinal * l.valor_total)
  from (select -1 as sinal, a.ordem_servico_id, a.empresa_id, coalesce(a.servico_id, a.produto_id) as item,
               (a.quantidade * 1000)::bigint as quantidade, (a.valor_total * 100)::bigint as valor_total
        from jsonb_to_recordset(v_antigas) as a(ordem_servico_id uuid, empresa_id uuid, servico_id uuid,
                                                produto_id uuid, quantidade numeric, valor_total numeric)
        union all
        select 1, n.ordem_servico_id, n.empresa_id, coalesce(n.servico_id, n.produto_id), (n.quantidade * 1000)::bigint,
               (n.valor_total * 100)::bigint
        from jsonb_to_recordset(v_novas) as n(ordem_servico_id uuid, empresa_id uuid, servico_id uuid,
                                              produto_id uuid, quantidade numeric, valor_total numeric)) l
  join public.ordens_servico o on o.id = l.ordem_servico_id and o.empresa_id = l.empresa_id
  where o.ativo and o.status <> 'CANCELADA'
  group by 1, 4, 5
  having sum(l.sinal) <> 0 or sum(l.sinal * l.quantidade) <> 0 or sum(l.sinal * l.valor_total) <> 0;
  return null;
end
$$;

CREATE FUNCTION public.indicadores_itens_ordens_alteradas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
  v_antigas public.ordens_servico[];
  v_novas public.ordens_servico[];
begin
  if tg_level = 'ROW' then
    if not exists (select from public.empresas e where e.id = old.empresa_id) then
      return old;
    end if;
    v_antigas := array[old];
  else
    if tg_op <> 'INSERT' then
      select array_agg(x) into v_antigas from antigas x;
    end if;
    if tg_op <> 'DELETE' then
      select array_agg(x) into v_novas from novas x;
    end if;
    if v_antigas is null and v_novas is null then
      return null;
    end if;
  end if;
  with m as (
    select x.sinal, x.id, x.empresa_id, date_trunc('month', x.data::timestamp)::date as mes
    -- An order's month by the list's date, else by the day it was created on the company's calendar.
    from (select -1 as sinal, a.id, a.empresa_id,
                 coalesce(a.data_execucao, a.data_abertura, (a.created_at at time zone v_fuso)::date) as data, a.ativo,
                 a.status
          from unnest(v_antigas) a
          union all
          select 1, n.id, n.empresa_id,
                 coalesce(n.data_execucao, n.data_abertura, (n.created_at at time zone v_fuso)::date), n.ativo,
                 n.status
          from unnest(v_novas) n) x
    where x.ativo and x.status <> 'CANCELADA'
  ), o as (
    select m.* from m
    where not exists (select from m p where p.id = m.id and p.sinal = -m.sinal and p.empresa_id = m.empresa_id
                                           and p.mes = m.mes)
  )
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select o.empresa_id, '', l.tipo, o.mes, l.item, sum(o.sinal), sum(o.sinal * l.quantidade),
         sum(o.sinal * l.valor_total)
  from o
  cross join lateral (
    select 'SERVICO'::text as tipo, s.servico_id as item, (s.quantidade * 1000)::bigint as quantidade,
           (s.valor_total * 100)::bigint as valor_total
    from public.ordem_servico_servicos s
    where s.ordem_servico_id = o.id and s.empresa_id = o.empresa_id
    union all
    select 'PRODUTO', p.produto_id, (p.quantidade * 1000)::bigint, (p.valor_total * 100)::bigint
    from public.ordem_servico_produtos p
    where p.ordem_servico_id = o.id and p.empresa_id = o.empresa_id) l
  group by o.empresa_id, l.tipo, o.mes, l.item
  having sum(o.sinal) <> 0 or sum(o.sinal * l.quantidade) <> 0 or sum(o.sinal * l.valor_total) <> 0;
  return case when tg_level = 'ROW' then old end;
end
$$;

CREATE FUNCTION public.indicadores_itens_reconstruir(p_empresa_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
begin
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('jobs.indicadores_consolidar_itens'));
  with antigas as (
    delete from public.indicadores_itens_mes s where s.empresa_id = p_empresa_id returning 1
  ), anuais as (
    delete from public.indicadores_itens_ano s where s.empresa_id = p_empresa_id returning 1
  ), fila as (
    delete from public.indicadores_itens_pendentes p where p.empresa_id = p_empresa_id returning 1
  ), linhas as (
    select '' as fuso, 'SERVICO' as tipo, date_trunc('month', coalesce(o.data_execucao, o.data_abertura,
                                                                    (o.created_at at time zone v_fuso)::date)::timestamp)::date as mes,
           s.servico_id as item, s.quantidade, s.valor_total
    from public.ordens_servico o
    join public.ordem_servico_servicos s on s.ordem_servico_id = o.id and s.empresa_id = p_empresa_id
    where o.empresa_id = p_empresa_id and o.ativo and o.status <> 'CANCELADA'
    union all
    select '', 'PRODUTO', date_trunc('month', coalesce(o.data_execucao, o.data_abertura,
                                                       (o.created_at at time zone v_fuso)::date)::timestamp)::date,
           p.produto_id, p.quantidade, p.valor_total
    from public.ordens_servico o
    join public.ordem_servico_produtos p on p.ordem_servico_id = o.id and p.empresa_id = p_empresa_id
    where o.empresa_id = p_empresa_id and o.ativo and o.status <> 'CANCELADA'
    union all
    select v_fuso, i.tipo, date_trunc('month', v.data_venda at time zone v_fuso)::date,
           coalesce(i.servico_id, i.produto_id), i.quantidade, i.valor_total
    from public.vendas_balcao v
    join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = p_empresa_id
    where v.empresa_id = p_empresa_id and v.ativo
  )
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select p_empresa_id, l.fuso, l.tipo, l.mes, l.item, count(*), sum((l.quantidade * 1000)::bigint),
         sum((l.valor_total * 100)::bigint)
  from linhas l
  group by 2, 3, 4, 5;
  while jobs.indicadores_consolidar_itens() > 0 loop
  end loop;
end
$$;

CREATE FUNCTION public.indicadores_itens_venda_itens_alterados() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
  v_antigas public.venda_balcao_itens[];
  v_novas public.venda_balcao_itens[];
begin
  if tg_op <> 'INSERT' then
    select array_agg(x) into v_antigas from antigas x;
  end if;
  if tg_op <> 'DELETE' then
    select array_agg(x) into v_novas from novas x;
  end if;
  -- A statement that touched no row (a sale's lines cleared before its first ones) queues nothing.
  if v_antigas is null and v_novas is null then
    return null;
  end if;
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select v.empresa_id, v_fuso, l.tipo, date_trunc('month', v.data_venda at time zone v_fuso)::date, l.item,
         sum(l.sinal), sum(l.sinal * l.quantidade), sum(l.sinal * l.valor_total)
  from (select -1 as sinal, a.venda_id, a.empresa_id, a.tipo, coalesce(a.servico_id, a.produto_id) as item,
               (a.quantidade * 1000)::bigint as quantidade, (a.valor_total * 100)::bigint as valor_total
        from unnest(v_antigas) a
        union all
        select 1, n.venda_id, n.empresa_id, n.tipo, coalesce(n.servico_id, n.produto_id),
               (n.quantidade * 1000)::bigint, (n.valor_total * 100)::bigint
        from unnest(v_novas) n) l
  join public.vendas_balcao v on v.id = l.venda_id and v.empresa_id = l.empresa_id
  where v.ativo
  group by 1, 3, 4, 5
  having sum(l.sinal) <> 0 or sum(l.sinal * l.quantidade) <> 0 or sum(l.sinal * l.valor_total) <> 0;
  return null;
end
$$;

CREATE FUNCTION public.indicadores_itens_vendas_alteradas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
  v_antigas public.vendas_balcao[];
  v_novas public.vendas_balcao[];
begin
  if tg_level = 'ROW' then
    if not exists (select from public.empresas e where e.id = old.empresa_id) then
      return old;
    end if;
    v_antigas := array[old];
  else
    if tg_op <> 'INSERT' then
      select array_agg(x) into v_antigas from antigas x;
    end if;
    if tg_op <> 'DELETE' then
      select array_agg(x) into v_novas from novas x;
    end if;
    if v_antigas is null and v_novas is null then
      return null;
    end if;
  end if;
  with m as (
    select x.sinal, x.id, x.empresa_id, date_trunc('month', x.data_venda at time zone v_fuso)::date as mes
    from (select -1 as sinal, a.id, a.empresa_id, a.data_venda, a.ativo from unnest(v_antigas) a
          union all
          select 1, n.id, n.empresa_id, n.data_venda, n.ativo from unnest(v_novas) n) x
    where x.ativo
  ), v as (
    select m.* from m
    where not exists (select from m p where p.id = m.id and p.sinal = -m.sinal and p.empresa_id = m.empresa_id
                                           and p.mes = m.mes)
  )
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select v.empresa_id, v_fuso, i.tipo, v.mes, coalesce(i.servico_id, i.produto_id), sum(v.sinal),
         sum(v.sinal * (i.quantidade * 1000)::bigint), sum(v.sinal * (i.valor_total * 100)::bigint)
  from v
  join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = v.empresa_id
  group by v.empresa_id, i.tipo, v.mes, coalesce(i.servico_id, i.produto_id)
  having sum(v.sinal) <> 0 or sum(v.sinal * i.quantidade) <> 0 or sum(v.sinal * i.valor_total) <> 0;
  return case when tg_level = 'ROW' then old end;
end
$$;

CREATE FUNCTION public.indicadores_lancamentos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) RETURNS TABLE(tipo text, valor numeric, data date, recebivel boolean)
    LANGUAGE sql STABLE
    AS $$
  with dias as (
    -- The local days of the period with the instant each begins. Where every day lasts 24 hours (no change of
    -- the zone's offset inside the period) a sale's day is found among those instants, not converted one by one.
    select array_agg(d.dia order by d.dia) as dias, array_agg(d.inicio order by d.dia) as inicios,
           bool_and(d.fim - d.inicio = interval '24 hours') as regulares
    from (select g::date as dia, g::timestamp at time zone public.fuso_horario_local() as inicio,
                 (g::date + 1)::timestamp at time zone public.fuso_horario_local() as fim
          from generate_series(p_inicio, p_fim, interval '1 day') g) d
  ), receber as (
    -- Money in follows the filters: the receivable's customer, the technician of its order.
    select c.id
    from public.contas_receber c
    where c.empresa_id = p_empresa_id and c.ativo
      and (p_cliente_id is null or c.cliente_id = p_cliente_id)
      and (p_tecnico_id is null or exists (
             select 1 from public.ordens_servico o
             where o.id = c.ordem_servico_id and o.empresa_id = p_empresa_id and o.tecnico_id = p_tecnico_id))
  )
  select 'SAIDA'::text, sum(p.valor), p.data_pagamento, false
  from public.despesa_pagamentos p
  where p.empresa_id = p_empresa_id and p.data_pagamento between p_inicio and p_fim
    and not exists (select 1 from public.despesas d
                    where d.id = p.despesa_id and d.empresa_id = p_empresa_id and not d.ativo)
  group by p.data_pagamento
  union all
  -- What was paid beyond the registered payments, on the expense's date: each expense's amount and its payments
  -- (which may be negative, so an expense with nothing paid still counts when it has any) summed in one pass.
  select 'SAIDA', sum(x.resto), x.dia, false
  from (select max(u.dia) as dia, sum(u.valor) as resto
        from (select d.id, d.dia, d.valor_pago as valor
              from (select d.id, d.valor_pago,
                           coalesce(d.data_pagamento, d.vencimento, d.data_despesa,
                                    (d.created_at at time zone public.fuso_horario_local())::date) as dia
                    from public.despesas d
                    where d.empresa_id = p_empresa_id and d.ativo
                      and (d.valor_pago > 0 or d.id in (select p.despesa_id from public.despesa_pagamentos p
                                                        where p.empresa_id = p_empresa_id))) d
              where d.dia between p_inicio and p_fim
              union all
              select p.despesa_id, null, -p.valor from public.despesa_pagamentos p
              where p.empresa_id = p_empresa_id) u
        group by u.id
        having count(u.dia) > 0 and sum(u.valor) > 0) x
  group by x.dia
  union all
  -- Receipts of the company's active receivables: unfiltered, only the few inactive ones are looked up.
  select 'ENTRADA', sum(r.valor), r.data_recebimento, true
  from public.conta_receber_recebimentos r
  where r.empresa_id = p_empresa_id and r.data_recebimento between p_inicio and p_fim
    and not exists (select 1 from public.contas_receber c
                    where c.id = r.conta_receber_id and c.empresa_id = p_empresa_id and not c.ativo)
    and (p_cliente_id is null and p_tecnico_id is null or r.conta_receber_id in (select c.id from receber c))
  group by r.data_recebimento
  union all
  -- Received beyond the registered receipts, on the due date, summed the same way. Receipts are positive: a
  -- receivable with nothing received has nothing beyond them.
  select 'ENTRADA', sum(x.resto), x.vencimento, true
  from (select max(u.vencimento) as vencimento, sum(u.valor) as resto
        from (select c.id, c.vencimento, c.valor_recebido as valor
              from public.contas_receber c
              where c.empresa_id = p_empresa_id and c.ativo and c.valor_recebido > 0
                and c.vencimento between p_inicio and p_fim
                and (p_cliente_id is null and p_tecnico_id is null or c.id in (select c.id from receber c))
              union all
              select r.conta_receber_id, null, -r.valor from public.conta_receber_recebimentos r
              where r.empresa_id = p_empresa_id) u
        group by u.id
        having count(u.vencimento) > 0 and sum(u.valor) > 0) x
  group by x.vencimento
  union all
  select 'ENTRADA', sum(o.valor_final), o.pago_em, false
  from (select o.valor_final,
               coalesce(o.data_pagamento, o.data_execucao,
                        (o.updated_at at time zone public.fuso_horario_local())::date) as pago_em
        from public.ordens_servico o
        where o.empresa_id = p_empresa_id and o.ativo and o.status = 'CONCLUIDA'
          and o.tipo_recebimento is distinct from 'A_PRAZO' and o.valor_final > 0
          and (p_cliente_id is null or o.cliente_id = p_cliente_id)
          and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)) o
  where o.pago_em between p_inicio and p_fim
  group by o.pago_em
  union all
  select 'ENTRADA', sum(v.valor), case when d.regulares then d.dias[v.dia] else v.data end, false
  from dias d
  cross join lateral (
    select case when d.regulares then width_bucket(v.data_venda, d.inicios) end as dia,
           case when not d.regulares then (v.data_venda at time zone public.fuso_horario_local())::date end as data,
           sum(v.valor_total) as valor
    from public.vendas_balcao v
    where v.empresa_id = p_empresa_id and v.ativo
      and v.data_venda >= d.inicios[1]
      and v.data_venda < (select (p_fim + 1)::timestamp at time zone public.fuso_horario_local())
      and (p_cliente_id is null or v.cliente_id = p_cliente_id)
      and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
    group by 1, 2) v
  group by 3
$$;

CREATE FUNCTION public.indicadores_lucratividade(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid DEFAULT NULL::uuid, p_cliente_id uuid DEFAULT NULL::uuid) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    SET plan_cache_mode TO 'force_custom_plan'
    SET jit TO 'off'
    AS $$
declare
  v_empresa uuid := public.indicadores_verificar(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id);
  v_fuso text := public.fuso_horario_local();
  v_vendas numeric;
  v_ordens numeric;
begin
  -- Summed per product before its cost is looked up: one lookup per product instead of one per item.
  select coalesce(sum(x.valor - coalesce(p.custo, 0) * coalesce(x.quantidade, 0)), 0)
    into v_vendas
  from (select i.produto_id, sum(i.valor_total) as valor, sum(i.quantidade) filter (where i.tipo = 'PRODUTO') as quantidade
        from public.vendas_balcao v
        join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = v_empresa
        where v.empresa_id = v_empresa and v.ativo
          and v.data_venda >= (p_inicio::timestamp at time zone v_fuso)
          and v.data_venda < ((p_fim + 1)::timestamp at time zone v_fuso)
          and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
          and (p_cliente_id is null or v.cliente_id = p_cliente_id)
        group by i.produto_id) x
  left join public.produtos p on p.id = x.produto_id and p.empresa_id = v_empresa;
  select coalesce(sum(o.valor_final - coalesce(l.custo, 0)), 0)
    into v_ordens
  from public.indicadores_ordens(v_empresa, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
  left join (select l.ordem_servico_id, sum(l.custo_total) as custo
             from public.ordem_servico_produtos l
             where l.empresa_id = v_empresa
             group by l.ordem_servico_id) l on l.ordem_servico_id = o.id
  where o.status = 'CONCLUIDA';
  return jsonb_build_object('vendas_lucro', round(v_vendas, 2), 'os_lucro_estimado', round(v_ordens, 2),
                            'lucro_total_estimado', round(v_vendas + v_ordens, 2));
end
$$;

CREATE FUNCTION public.indicadores_mais_vendidos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_tipo text, p_fuso text) RETURNS TABLE(nome text, quantidade numeric, valor numeric)
    LANGUAGE plpgsql STABLE
    AS $$
#variable_conflict use_column
declare
  -- The whole months inside the period: [v_de, v_ate). An empty edge is not read.
  v_de date := case when extract(day from p_inicio) = 1 then p_inicio
                    else (date_trunc('month', p_inicio::timestamp) + interval '1 month')::date end;
  v_ate date := date_trunc('month', (p_fim + 1)::timestamp)::date;
  -- The whole years inside those months, [v_ano_de, v_ano_ate), read from the yearly sums; none: both v_ate.
  v_ano_de date := (date_trunc('year', (v_de - 1)::timestamp) + interval '1 year')::date;
  v_ano_ate date := date_trunc('year', v_ate::timestamp)::date;
  v_fusos text[] := array['', p_fuso];
  v_vendas_ate date := v_de - 1;
  v_vendas_de date := v_ate;
begin
  if p_tecnico_id is not null or p_cliente_id is not null or v_de >= v_ate then
    return query
    with x as materialized (
      select l.item, sum(l.quantidade) as quantidade, sum(l.valor_total) as valor
      from (
        select s.servico_id as item, s.quantidade, s.valor_total
        from public.indicadores_ordens(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
        join public.ordem_servico_servicos s on s.ordem_servico_id = o.id and s.empresa_id = p_empresa_id
        where p_tipo = 'SERVICO'
        union all
        select p.produto_id, p.quantidade, p.valor_total
        from public.indicadores_ordens(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
        join public.ordem_servico_produtos p on p.ordem_servico_id = o.id and p.empresa_id = p_empresa_id
        where p_tipo = 'PRODUTO'
        union all
        select coalesce(i.servico_id, i.produto_id), i.quantidade, i.valor_total
        from public.indicadores_vendas(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id, p_fuso) v
        join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = p_empresa_id
        where i.tipo = p_tipo
      ) l
      group by l.item
    ), decimo as (
      -- The lines' columns are not null, so neither are the sums compared here.
      select x.quantidade, x.valor from x order by 1 desc, 2 desc offset 9 limit 1
    ), empate as (
      select x.item from x join decimo d on x.quantidade = d.quantidade and x.valor = d.valor
    ), nomes as (
      -- The tied items' first names, walked in name order on the company's index against a hashed set (kept
      -- a filter by "is true", not a join, which would look up the name of every tied item).
      (select p.nome from public.produtos p
       where p_tipo = 'PRODUTO' and p.empresa_id = p_empresa_id and (p.id in (select e.item from empate e)) is true
       order by p.nome limit 10)
      union all
      (select s.nome from public.servicos s
       where p_tipo = 'SERVICO' and s.empresa_id = p_empresa_id and (s.id in (select e.item from empate e)) is true
       order by s.nome limit 10)
    )
    -- Those ahead of the tenth by quantity and amount, named one by one (nine at most)...
    select coalesce(s.nome, p.nome), x.quantidade, x.valor
    from x
    left join public.servicos s on p_tipo = 'SERVICO' and s.id = x.item and s.empresa_id = p_empresa_id
    left join public.produtos p on p_tipo = 'PRODUTO' and p.id = x.item and p.empresa_id = p_empresa_id
    where not exists (select from decimo)
       or (x.quantidade, x.valor) > (select d.quantidade, d.valor from decimo d)
    union all
    -- ...then those level with the tenth, by name; one without a name of this company's comes last, unnamed.
    select n.nome, d.quantidade, d.valor
    from decimo d
    cross join (select n.nome from nomes n
                union all
                select null from generate_series(1, least(10, (select count(*) from empate) - (select count(*) from nomes)))) n
    order by 2 desc, 3 desc, 1 limit 10;
    return;
  end if;

  if exists (select from public.indicadores_itens_mes s
             where s.empresa_id = p_empresa_id and s.fuso > '' and s.fuso < p_fuso)
     or exists (select from public.indicadores_itens_mes s where s.empresa_id = p_empresa_id and s.fuso > p_fuso)
     or exists (select from public.indicadores_itens_pendentes s
                where s.empresa_id = p_empresa_id and s.fuso <> '' and s.fuso <> p_fuso) then
    v_fusos := array[''];
    v_vendas_ate := p_fim;
    v_vendas_de := p_fim + 1;
  end if;
  if v_ano_de >= v_ano_ate then
    v_ano_de := v_ate;
    v_ano_ate := v_ate;
  end if;
  return query
  with x as materialized (
    select l.item, sum(l.milesimos)::bigint as milesimos, sum(l.centavos)::bigint as centavos
    from (
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_mes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_de and s.mes < v_ano_de
      union all
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_ano s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.ano >= v_ano_de and s.ano < v_ano_ate
      union all
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_mes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_ano_ate and s.mes < v_ate
      union all
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_pendentes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_de and s.mes < v_ate
      union all
      select s.servico_id, 1, (s.quantidade * 1000)::bigint, (s.valor_total * 100)::bigint
      from (select o.id from public.indicadores_ordens(p_empresa_id, p_inicio, v_de - 1, null, null) o
            where p_inicio < v_de
            union all
            select o.id from public.indicadores_ordens(p_empresa_id, v_ate, p_fim, null, null) o
            where v_ate <= p_fim) o
      join public.ordem_servico_servicos s on s.ordem_servico_id = o.id and s.empresa_id = p_empresa_id
      where p_tipo = 'SERVICO'
      union all
      select p.produto_id, 1, (p.quantidade * 1000)::bigint, (p.valor_total * 100)::bigint
      from (select o.id from public.indicadores_ordens(p_empresa_id, p_inicio, v_de - 1, null, null) o
            where p_inicio < v_de
            union all
            select o.id from public.indicadores_ordens(p_empresa_id, v_ate, p_fim, null, null) o
            where v_ate <= p_fim) o
      join public.ordem_servico_produtos p on p.ordem_servico_id = o.id and p.empresa_id = p_empresa_id
      where p_tipo = 'PRODUTO'
      union all
      select coalesce(i.servico_id, i.produto_id), 1, (i.quantidade * 1000)::bigint, (i.valor_total * 100)::bigint
      from (select v.id from public.indicadores_vendas(p_empresa_id, p_inicio, v_vendas_ate, null, null, p_fuso) v
            where p_inicio <= v_vendas_ate
            union all
            select v.id from public.indicadores_vendas(p_empresa_id, v_vendas_de, p_fim, null, null, p_fuso) v
            where v_vendas_de <= p_fim) v
      join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = p_empresa_id
      where i.tipo = p_tipo
    ) l
    group by l.item
    having sum(l.linhas) > 0
  ), decimo as (
    select x.milesimos, x.centavos from x order by 1 desc, 2 desc offset 9 limit 1
  ), empate as (
    select x.item from x join decimo d on x.milesimos = d.milesimos and x.centavos = d.centavos
  ), nomes as (
    -- As above: the tied items' first names from the company's name index.
    (select p.nome from public.produtos p
     where p_tipo = 'PRODUTO' and p.empresa_id = p_empresa_id and (p.id in (select e.item from empate e)) is true
     order by p.nome limit 10)
    union all
    (select s.nome from public.servicos s
     where p_tipo = 'SERVICO' and s.empresa_id = p_empresa_id and (s.id in (select e.item from empate e)) is true
     order by s.nome limit 10)
  )
  -- Back to the lines' scales, as their sums have them; the final ten only.
  select coalesce(s.nome, p.nome), round(x.milesimos / 1000.0, 3), round(x.centavos / 100.0, 2)
  from x
  left join public.servicos s on p_tipo = 'SERVICO' and s.id = x.item and s.empresa_id = p_empresa_id
  left join public.produtos p on p_tipo = 'PRODUTO' and p.id = x.item and p.empresa_id = p_empresa_id
  where not exists (select from decimo)
     or (x.milesimos, x.centavos) > (select d.milesimos, d.centavos from decimo d)
  union all
  select n.nome, round(d.milesimos / 1000.0, 3), round(d.centavos / 100.0, 2)
  from decimo d
  cross join (select n.nome from nomes n
              union all
              select null from generate_series(1, least(10, (select count(*) from empate) - (select count(*) from nomes)))) n
  order by 2 desc, 3 desc, 1 limit 10;
end
$$;

CREATE FUNCTION public.indicadores_ordens(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) RETURNS TABLE(id uuid, cliente_id uuid, tecnico_id uuid, valor_final numeric, status text)
    LANGUAGE sql STABLE
    AS $$
  select o.id, o.cliente_id, o.tecnico_id, o.valor_final, o.status
  from public.indicadores_ordens_periodo(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
  where o.status <> 'CANCELADA'
$$;

CREATE FUNCTION public.indicadores_ordens_periodo(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) RETURNS TABLE(id uuid, cliente_id uuid, tecnico_id uuid, valor_final numeric, status text)
    LANGUAGE sql STABLE
    AS $$
  select o.id, o.cliente_id, o.tecnico_id, o.valor_final, o.status
  from public.ordens_servico o
  where o.empresa_id = p_empresa_id and o.ativo
    -- The date the orders list shows (the execution date, else the opening date), else the day the order was
    -- created on the company's calendar; written so the planner can estimate it from each column.
    and (o.data_execucao between p_inicio and p_fim
         or (o.data_execucao is null and o.data_abertura between p_inicio and p_fim)
         or (o.data_execucao is null and o.data_abertura is null
             and o.created_at >= (p_inicio::timestamp at time zone public.fuso_horario_local())
             and o.created_at < ((p_fim + 1)::timestamp at time zone public.fuso_horario_local())))
    and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
    and (p_cliente_id is null or o.cliente_id = p_cliente_id)
$$;

CREATE FUNCTION public.indicadores_vendas(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_fuso text) RETURNS TABLE(id uuid, cliente_id uuid, valor_total numeric)
    LANGUAGE sql STABLE
    AS $$
  select v.id, v.cliente_id, v.valor_total
  from public.vendas_balcao v
  where v.empresa_id = p_empresa_id and v.ativo
    -- The zone given by the caller, a constant, so the bounds are worked out once, not for every sale.
    and v.data_venda >= (p_inicio::timestamp at time zone p_fuso)
    and v.data_venda < ((p_fim + 1)::timestamp at time zone p_fuso)
    and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
    and (p_cliente_id is null or v.cliente_id = p_cliente_id)
$$;

CREATE FUNCTION public.indicadores_verificar(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.empresa_com_permissao(p_empresa_id, 'indicadores');
begin
  if p_inicio is null or p_fim is null then
    raise exception 'Informe o periodo.';
  end if;
  perform public.exigir_data_valida(p_inicio, 'inicio');
  perform public.exigir_data_valida(p_fim, 'fim');
  if p_inicio > p_fim then
    raise exception 'O inicio do periodo e posterior ao fim.';
  end if;
  if p_tecnico_id is not null
     and not exists (select 1 from public.empresa_usuarios u where u.id = p_tecnico_id and u.empresa_id = v_empresa) then
    raise exception 'Tecnico nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if p_cliente_id is not null
     and not exists (select 1 from public.clientes c where c.id = p_cliente_id and c.empresa_id = v_empresa) then
    raise exception 'Cliente nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  return v_empresa;
end
$$;
