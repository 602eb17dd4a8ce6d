-- The indicators page's figures, computed here for a period, optionally narrowed to one technician (the
-- order's technician or the sale's seller) and one customer. Period cuts and "as of today" follow the
-- company's clock; sale times are cut at their local date.
--
-- Money in and out: the finance ledger does not exist yet, so the settled payments readable today stand in
-- for it, each on the day it was settled: quick sales on their local date, orders paid in cash ("A_VISTA",
-- concluded) on their payment date, receivables' received amounts on their due date (a receipt keeps no
-- date of its own yet), and paid expenses on their payment date. The ledger's settled entries replace this
-- in indicadores_movimento alone. resultado = in - out; the previous period has the same number of days and
-- ends the day before p_inicio. Expenses name no technician or customer: money out is the company's.

-- The company of the caller when it may see indicators, after checking every id it names.
create function public.indicadores_verificar(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid,
                                             p_cliente_id uuid) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.empresa_com_permissao(p_empresa_id, 'indicadores');
begin
  if p_inicio is null or p_fim is null then
    raise exception 'Informe o periodo.';
  end if;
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

-- Money in and out between two days (inclusive), for a company already checked.
create function public.indicadores_movimento(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid,
                                             p_cliente_id uuid, out entradas numeric, out saidas numeric)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_fuso text := public.fuso_horario_local();
begin
  select coalesce(sum(v.valor_total), 0) into entradas
  from public.vendas_balcao v
  where v.empresa_id = p_empresa_id and v.ativo
    and v.data_venda >= (p_inicio::timestamp at time zone v_fuso)
    and v.data_venda < ((p_fim + 1)::timestamp at time zone v_fuso)
    and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
    and (p_cliente_id is null or v.cliente_id = p_cliente_id);
  entradas := entradas + coalesce((
    select sum(o.valor_final) from public.ordens_servico o
    where o.empresa_id = p_empresa_id and o.ativo and o.status = 'CONCLUIDA'
      and o.tipo_recebimento is distinct from 'A_PRAZO' and o.data_pagamento between p_inicio and p_fim
      and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
      and (p_cliente_id is null or o.cliente_id = p_cliente_id)), 0);
  entradas := entradas + coalesce((
    select sum(cr.valor_recebido) from public.contas_receber cr
    left join public.ordens_servico o on o.id = cr.ordem_servico_id
    where cr.empresa_id = p_empresa_id and cr.ativo and cr.valor_recebido > 0
      and cr.vencimento between p_inicio and p_fim
      and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
      and (p_cliente_id is null or cr.cliente_id = p_cliente_id)), 0);
  select coalesce(sum(d.valor_pago), 0) into saidas
  from public.despesas d
  where d.empresa_id = p_empresa_id and d.ativo and d.status in ('PAGO', 'PARCIAL')
    and d.data_pagamento between p_inicio and p_fim;
end
$$;

create function public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid default null,
                                           p_cliente_id uuid default null) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.indicadores_verificar(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id);
  v_fuso text := public.fuso_horario_local();
  v_hoje date := public.hoje_local();
  v_dias integer := p_fim - p_inicio + 1;
  v_atual record;
  v_anterior record;
  v_out jsonb;
begin
  select * into v_atual from public.indicadores_movimento(v_empresa, p_inicio, p_fim, p_tecnico_id, p_cliente_id);
  select * into v_anterior
  from public.indicadores_movimento(v_empresa, p_inicio - v_dias, p_inicio - 1, p_tecnico_id, p_cliente_id);

  v_out := jsonb_build_object(
    'resumo_financeiro', jsonb_build_object('entradas', v_atual.entradas, 'saidas', v_atual.saidas,
                                            'resultado', v_atual.entradas - v_atual.saidas),
    'comparacao', jsonb_build_object('entradas_anterior', v_anterior.entradas, 'saidas_anterior', v_anterior.saidas,
                                     'resultado_anterior', v_anterior.entradas - v_anterior.saidas));

  -- One element per calendar month the period touches, each cut to the period.
  v_out := v_out || jsonb_build_object('financeiro_mensal', (
    select coalesce(jsonb_agg(jsonb_build_object('mes', to_char(m.mes, 'MM/YYYY'), 'entradas', mv.entradas,
                                                 'saidas', mv.saidas) order by m.mes), '[]'::jsonb)
    from generate_series(date_trunc('month', p_inicio)::date, p_fim, interval '1 month') as m(mes)
    cross join lateral public.indicadores_movimento(
      v_empresa, greatest(m.mes::date, p_inicio), least((m.mes + interval '1 month')::date - 1, p_fim),
      p_tecnico_id, p_cliente_id) mv));

  -- Receivables: open and overdue as of today, received in the period.
  v_out := v_out || jsonb_build_object('recebimentos', (
    select jsonb_build_object(
      'pendente', coalesce(sum(cr.valor_total - coalesce(cr.valor_recebido, 0))
                             filter (where cr.status not in ('RECEBIDO', 'CANCELADO')), 0),
      'vencido', coalesce(sum(cr.valor_total - coalesce(cr.valor_recebido, 0))
                            filter (where cr.status not in ('RECEBIDO', 'CANCELADO') and cr.vencimento < v_hoje), 0),
      'recebido', coalesce(sum(cr.valor_recebido) filter (where cr.vencimento between p_inicio and p_fim), 0))
    from public.contas_receber cr
    left join public.ordens_servico o on o.id = cr.ordem_servico_id
    where cr.empresa_id = v_empresa and cr.ativo
      and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
      and (p_cliente_id is null or cr.cliente_id = p_cliente_id)));

  v_out := v_out || jsonb_build_object('vendas', (
    select jsonb_build_object('quantidade', count(*), 'valor', coalesce(sum(v.valor_total), 0),
                              'ticket_medio', coalesce(round(sum(v.valor_total) / nullif(count(*), 0), 2), 0))
    from public.vendas_balcao v
    where v.empresa_id = v_empresa and v.ativo
      and v.data_venda >= (p_inicio::timestamp at time zone v_fuso)
      and v.data_venda < ((p_fim + 1)::timestamp at time zone v_fuso)
      and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
      and (p_cliente_id is null or v.cliente_id = p_cliente_id)));

  -- Stock as of today, for the whole company.
  v_out := v_out || jsonb_build_object('estoque', (
    select jsonb_build_object('valor_custo', coalesce(sum(s.valor_custo), 0),
                              'itens_baixos', count(*) filter (where s.estoque_baixo),
                              'reservado', coalesce(sum(s.reservado), 0))
    from public.estoque_saldos s join public.produtos p on p.id = s.produto_id
    where s.empresa_id = v_empresa and p.ativo));

  -- Contracts land with their own module; until then there are none to count.
  v_out := v_out || jsonb_build_object('contratos',
    jsonb_build_object('ativos', 0, 'receita_recorrente', 0, 'vencendo', 0));

  -- Orders per status, by their opening date.
  v_out := v_out || jsonb_build_object('os_status', (
    select coalesce(jsonb_agg(jsonb_build_object('status', x.status, 'quantidade', x.quantidade, 'valor', x.valor)
                              order by x.quantidade desc, x.valor desc, x.status), '[]'::jsonb)
    from (select o.status, count(*) as quantidade, coalesce(sum(o.valor_final), 0) as valor
          from public.ordens_servico o
          where o.empresa_id = v_empresa and o.ativo and o.data_abertura between p_inicio and p_fim
            and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
            and (p_cliente_id is null or o.cliente_id = p_cliente_id)
          group by o.status) x));

  -- Lines of the period's documents: orders not cancelled, by execution date else opening date, and active
  -- quick sales by local date.
  with ordens as (
    select o.id, o.cliente_id, o.tecnico_id, o.valor_final, o.status
    from public.ordens_servico o
    where o.empresa_id = v_empresa and o.ativo and o.status <> 'CANCELADA'
      and coalesce(o.data_execucao, o.data_abertura) between p_inicio and p_fim
      and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
      and (p_cliente_id is null or o.cliente_id = p_cliente_id)
  ), vendas as (
    select v.id, v.cliente_id, v.valor_total
    from public.vendas_balcao v
    where v.empresa_id = v_empresa and v.ativo
      and v.data_venda >= (p_inicio::timestamp at time zone v_fuso)
      and v.data_venda < ((p_fim + 1)::timestamp at time zone v_fuso)
      and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
      and (p_cliente_id is null or v.cliente_id = p_cliente_id)
  ), servicos as (
    select s.servico_id as item, s.quantidade, s.valor_total from public.ordem_servico_servicos s
    join ordens o on o.id = s.ordem_servico_id
    union all
    select i.servico_id, i.quantidade, i.valor_total from public.venda_balcao_itens i
    join vendas v on v.id = i.venda_id where i.tipo = 'SERVICO'
  ), produtos as (
    select l.produto_id as item, l.quantidade, l.valor_total from public.ordem_servico_produtos l
    join ordens o on o.id = l.ordem_servico_id
    union all
    select i.produto_id, i.quantidade, i.valor_total from public.venda_balcao_itens i
    join vendas v on v.id = i.venda_id where i.tipo = 'PRODUTO'
  ), atendimentos as (
    select o.cliente_id, o.valor_final as valor from ordens o where o.cliente_id is not null
    union all
    select v.cliente_id, v.valor_total from vendas v where v.cliente_id is not null
  )
  select v_out || jsonb_build_object(
    'servicos_top', (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'quantidade', t.quantidade, 'valor', t.valor)
                                order by t.quantidade desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select sv.nome, sum(s.quantidade) as quantidade, sum(s.valor_total) as valor
            from servicos s join public.servicos sv on sv.id = s.item
            group by sv.id, sv.nome order by 2 desc, 3 desc, 1 limit 10) t),
    'produtos_top', (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'quantidade', t.quantidade, 'valor', t.valor)
                                order by t.quantidade desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select p.nome, sum(l.quantidade) as quantidade, sum(l.valor_total) as valor
            from produtos l join public.produtos p on p.id = l.item
            group by p.id, p.nome order by 2 desc, 3 desc, 1 limit 10) t),
    'tecnicos', (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'concluidas', t.concluidas, 'valor', t.valor)
                                order by t.concluidas desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select u.nome, count(*) as concluidas, sum(o.valor_final) as valor
            from ordens o join public.empresa_usuarios u on u.id = o.tecnico_id
            where o.status = 'CONCLUIDA'
            group by u.id, u.nome order by 2 desc, 3 desc, 1 limit 10) t),
    'clientes_top', (
      select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'atendimentos', t.atendimentos, 'valor', t.valor)
                                order by t.atendimentos desc, t.valor desc, t.nome), '[]'::jsonb)
      from (select c.nome, count(*) as atendimentos, sum(a.valor) as valor
            from atendimentos a join public.clientes c on c.id = a.cliente_id
            group by c.id, c.nome order by 2 desc, 3 desc, 1 limit 10) t))
  into v_out;
  return v_out;
end
$$;

-- Estimated profit: price less cost, the order lines' own cost and the product's cost for quick sales.
create function public.indicadores_lucratividade(p_empresa_id uuid, p_inicio date, p_fim date,
                                                 p_tecnico_id uuid default null, p_cliente_id uuid default null)
returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.indicadores_verificar(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id);
  v_fuso text := public.fuso_horario_local();
  v_vendas numeric;
  v_ordens numeric;
begin
  select coalesce(sum(i.valor_total - case when i.tipo = 'PRODUTO' then coalesce(p.custo, 0) * i.quantidade
                                           else 0 end), 0)
    into v_vendas
  from public.vendas_balcao v
  join public.venda_balcao_itens i on i.venda_id = v.id
  left join public.produtos p on p.id = i.produto_id
  where v.empresa_id = v_empresa and v.ativo
    and v.data_venda >= (p_inicio::timestamp at time zone v_fuso)
    and v.data_venda < ((p_fim + 1)::timestamp at time zone v_fuso)
    and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
    and (p_cliente_id is null or v.cliente_id = p_cliente_id);
  select coalesce(sum(o.valor_final - coalesce((select sum(l.custo_total) from public.ordem_servico_produtos l
                                                where l.ordem_servico_id = o.id), 0)), 0)
    into v_ordens
  from public.ordens_servico o
  where o.empresa_id = v_empresa and o.ativo and o.status = 'CONCLUIDA'
    and coalesce(o.data_execucao, o.data_abertura) between p_inicio and p_fim
    and (p_tecnico_id is null or o.tecnico_id = p_tecnico_id)
    and (p_cliente_id is null or o.cliente_id = p_cliente_id);
  return jsonb_build_object('vendas_lucro', round(v_vendas, 2), 'os_lucro_estimado', round(v_ordens, 2),
                            'lucro_total_estimado', round(v_vendas + v_ordens, 2));
end
$$;

revoke all on function public.indicadores_verificar(uuid, date, date, uuid, uuid),
  public.indicadores_movimento(uuid, date, date, uuid, uuid),
  public.indicadores_empresa(uuid, date, date, uuid, uuid),
  public.indicadores_lucratividade(uuid, date, date, uuid, uuid)
  from public, anon, authenticated, service_role;
grant execute on function public.indicadores_empresa(uuid, date, date, uuid, uuid),
  public.indicadores_lucratividade(uuid, date, date, uuid, uuid)
  to authenticated, service_role;
