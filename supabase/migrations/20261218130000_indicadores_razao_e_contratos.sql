-- The indicators' money now comes from the finance ledger (lancamentos_calculados) and their contracts from the
-- contracts table, both of which replace the stand-ins the first version used.
--
-- Money in and out: the ledger's settled entries (received, paid) dated in the period, each on its own date: a
-- receipt or payment row on its day, an amount settled without rows of its own on the record's date, a quick
-- sale on its local day, an order paid at once when concluded. resultado = in - out; the previous period has
-- the same number of days and ends the day before p_inicio. The technician filter keeps the money in of the
-- technician's orders (directly or through their receivables) and of the seller's quick sales; the customer
-- filter that of the entries naming the customer. Expenses name neither: money out stays the company's.
-- "recebido" of the receivables is their receipts in the ledger dated in the period.

-- The settled entries between two days (inclusive) of a company already checked; recebivel marks a receivable's
-- receipt.
create function public.indicadores_lancamentos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid,
                                               p_cliente_id uuid)
returns table (tipo text, valor numeric, data date, recebivel boolean)
language sql stable security definer set search_path = '' as $$
  select l.tipo, l.valor, l.data_lancamento,
         l.tipo = 'ENTRADA' and (l.origem = 'CONTA_RECEBER' or (l.origem = 'ORDEM_SERVICO' and exists (
           select 1 from public.contas_receber c where c.id = l.origem_id)))
  from public.lancamentos_calculados(p_empresa_id) l
  where l.data_lancamento between p_inicio and p_fim
    and ((l.tipo = 'ENTRADA' and l.status = 'RECEBIDO') or (l.tipo = 'SAIDA' and l.status = 'PAGO'))
    and (l.tipo = 'SAIDA' or p_cliente_id is null or l.cliente_id = p_cliente_id)
    and (l.tipo = 'SAIDA' or p_tecnico_id is null or p_tecnico_id = coalesce(
           (select v.vendedor_id from public.vendas_balcao v where v.id = l.origem_id and l.origem = 'VENDA_RAPIDA'),
           (select o.tecnico_id from public.ordens_servico o where o.id = l.origem_id),
           (select o.tecnico_id from public.contas_receber c join public.ordens_servico o on o.id = c.ordem_servico_id
            where c.id = l.origem_id)))
$$;

-- Planned for each call's own period and filters: a plan cached for one company's small year is slow for a
-- large one.
create or replace function public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid default null,
                                           p_cliente_id uuid default null) returns jsonb
language plpgsql stable security definer set search_path = '' set plan_cache_mode = force_custom_plan as $$
declare
  v_empresa uuid := public.indicadores_verificar(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id);
  v_fuso text := public.fuso_horario_local();
  v_hoje date := public.hoje_local();
  v_dias integer := p_fim - p_inicio + 1;
  v_recebido numeric;
  v_out jsonb;
begin
  -- Money in and out, the previous period, the months and the receipts from one reading of the ledger.
  with l as materialized (
    select * from public.indicadores_lancamentos(v_empresa, p_inicio - v_dias, p_fim, p_tecnico_id, p_cliente_id)
  ), t as (
    select coalesce(sum(l.valor) filter (where l.tipo = 'ENTRADA' and l.data >= p_inicio), 0) as entradas,
           coalesce(sum(l.valor) filter (where l.tipo = 'SAIDA' and l.data >= p_inicio), 0) as saidas,
           coalesce(sum(l.valor) filter (where l.tipo = 'ENTRADA' and l.data < p_inicio), 0) as entradas_anterior,
           coalesce(sum(l.valor) filter (where l.tipo = 'SAIDA' and l.data < p_inicio), 0) as saidas_anterior,
           coalesce(sum(l.valor) filter (where l.recebivel and l.data >= p_inicio), 0) as recebido
    from l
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
        select date_trunc('month', l.data)::date as mes,
               sum(l.valor) filter (where l.tipo = 'ENTRADA') as entradas,
               sum(l.valor) filter (where l.tipo = 'SAIDA') as saidas
        from l where l.data >= p_inicio group by 1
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
      -- The execution date, else the opening date, written so the planner can estimate it from each column.
      and (o.data_execucao between p_inicio and p_fim
           or (o.data_execucao is null and o.data_abertura between p_inicio and p_fim))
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

alter function public.indicadores_lucratividade(uuid, date, date, uuid, uuid) set plan_cache_mode = force_custom_plan;

-- The per-period helper of the first version: the ledger reading above replaces it.
drop function public.indicadores_movimento(uuid, date, date, uuid, uuid);

revoke all on function public.indicadores_lancamentos(uuid, date, date, uuid, uuid)
  from public, anon, authenticated, service_role;
revoke all on function public.indicadores_empresa(uuid, date, date, uuid, uuid)
  from public, anon, authenticated, service_role;
grant execute on function public.indicadores_empresa(uuid, date, date, uuid, uuid) to authenticated, service_role;
