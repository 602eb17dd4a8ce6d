-- The stock figure's reserved quantity joined each reserved line to its product one by one once other companies
-- made the planner expect few lines (13,000 lookups for one busy company). The lines are now summed per product
-- and those sums joined to the company's active products, which the figure reads anyway.

create or replace function public.indicadores_empresa(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid DEFAULT NULL::uuid, p_cliente_id uuid DEFAULT NULL::uuid) RETURNS jsonb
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
