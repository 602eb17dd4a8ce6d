-- The indicators' ledger reading handed every entry of both periods (some 36,000 on a busy company) to the
-- caller's grouping per month, which sorted them all. Each source now sums its entries per day as it reads
-- them, so the caller groups a few hundred rows. What the functions return is unchanged.

create or replace function public.indicadores_lancamentos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid) RETURNS TABLE(tipo text, valor numeric, data date, recebivel boolean)
    LANGUAGE sql STABLE
    AS $$
  with despesas as (
    select d.id, d.valor_pago,
           coalesce(d.data_pagamento, d.vencimento, d.data_despesa,
                    (d.created_at at time zone public.fuso_horario_local())::date) as data_sem_registro
    from public.despesas d
    where d.empresa_id = p_empresa_id and d.ativo
  ), pagamentos as (
    select p.despesa_id, p.valor, p.data_pagamento
    from public.despesa_pagamentos p join despesas d on d.id = p.despesa_id
    where p.empresa_id = p_empresa_id
  ), receber as (
    -- Money in follows the filters: the receivable's customer, the technician of its order.
    select c.id, coalesce(c.valor_recebido, 0) as recebido, c.vencimento
    from public.contas_receber c
    where c.empresa_id = p_empresa_id and c.ativo
      and (p_cliente_id is null or c.cliente_id = p_cliente_id)
      and (p_tecnico_id is null or exists (
             select 1 from public.ordens_servico o
             where o.id = c.ordem_servico_id and o.empresa_id = p_empresa_id and o.tecnico_id = p_tecnico_id))
  ), recebimentos as (
    select r.conta_receber_id, r.valor, r.data_recebimento
    from public.conta_receber_recebimentos r join receber c on c.id = r.conta_receber_id
    where r.empresa_id = p_empresa_id
  )
  select 'SAIDA'::text, sum(p.valor), p.data_pagamento, false
  from pagamentos p
  where p.data_pagamento between p_inicio and p_fim
  group by p.data_pagamento
  union all
  select 'SAIDA', sum(d.valor_pago - coalesce(x.registrado, 0)), d.data_sem_registro, false
  from despesas d
  left join (select p.despesa_id, sum(p.valor) as registrado from pagamentos p group by p.despesa_id) x
    on x.despesa_id = d.id
  where d.valor_pago > coalesce(x.registrado, 0) and d.data_sem_registro between p_inicio and p_fim
  group by d.data_sem_registro
  union all
  select 'ENTRADA', sum(r.valor), r.data_recebimento, true
  from recebimentos r
  where r.data_recebimento between p_inicio and p_fim
  group by r.data_recebimento
  union all
  select 'ENTRADA', sum(c.recebido - coalesce(x.registrado, 0)), c.vencimento, true
  from receber c
  left join (select r.conta_receber_id, sum(r.valor) as registrado from recebimentos r group by r.conta_receber_id) x
    on x.conta_receber_id = c.id
  where c.recebido > coalesce(x.registrado, 0) and c.vencimento between p_inicio and p_fim
  group by c.vencimento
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
  select 'ENTRADA', sum(v.valor_total), (v.data_venda at time zone public.fuso_horario_local())::date, false
  from public.vendas_balcao v
  where v.empresa_id = p_empresa_id and v.ativo
    -- The local days' bounds worked out once (subqueries), not converted again for every sale.
    and v.data_venda >= (select p_inicio::timestamp at time zone public.fuso_horario_local())
    and v.data_venda < (select (p_fim + 1)::timestamp at time zone public.fuso_horario_local())
    and (p_cliente_id is null or v.cliente_id = p_cliente_id)
    and (p_tecnico_id is null or v.vendedor_id = p_tecnico_id)
  group by 3
$$;

revoke all on function public.indicadores_lancamentos(uuid, date, date, uuid, uuid)
  from public, anon, authenticated, service_role;
