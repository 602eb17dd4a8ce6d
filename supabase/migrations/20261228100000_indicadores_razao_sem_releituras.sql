-- The indicators' ledger read each source's rows more than once (expenses and receivables through a kept copy,
-- read again for their payments and receipts), converted every counter sale's time to the local zone one by
-- one and read the heap of every order and sale of the company. Now: receipts and expense payments are read
-- alone, with only the company's few inactive receivables and expenses looked up to leave theirs out; what was
-- paid or received beyond the registered payments is summed in one pass over each document and its payments,
-- for the receivables with something received and the expenses with something paid or any payment (which may
-- be negative); paid orders and active sales are read from indexes of their own; and where every local day of
-- the period lasts 24 hours a sale's day is found by a search among the days' first instants. What the function
-- returns is unchanged.
create index contas_receber_inativas_idx on public.contas_receber (empresa_id) where not ativo;
create index despesas_inativas_idx on public.despesas (empresa_id) where not ativo;
-- Without updated_at: every change of an order touches it, and an index on it would make every update a full one.
create index ordens_servico_pagas_idx on public.ordens_servico (empresa_id)
  include (data_pagamento, data_execucao, valor_final)
  where ativo and status = 'CONCLUIDA' and tipo_recebimento is distinct from 'A_PRAZO' and valor_final > 0;
create index vendas_balcao_ativas_data_idx on public.vendas_balcao (empresa_id, data_venda) include (valor_total)
  where ativo;

create or replace function public.indicadores_lancamentos(p_empresa_id uuid, p_inicio date, p_fim date,
                                                          p_tecnico_id uuid, p_cliente_id uuid)
returns table(tipo text, valor numeric, data date, recebivel boolean)
language sql stable
as $$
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

revoke all on function public.indicadores_lancamentos(uuid, date, date, uuid, uuid)
  from public, anon, authenticated, service_role;
