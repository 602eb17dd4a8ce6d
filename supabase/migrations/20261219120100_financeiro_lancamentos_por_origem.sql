-- Refreshing one source's ledger entries read every row of the company's sources (about 3 ms a counter sale once
-- a company has 3,000 of them): the computation had its own search_path, so it could not be inlined and was
-- planned without knowing the source's id. Every name in it is qualified, so it needs none; it runs with the
-- caller's rights, as before, and the callers fix their search_path.
create or replace function public.lancamentos_calculados(p_empresa_id uuid, p_origem_id uuid default null)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  with despesas as (
    select d.*, case when d.compra_id is null then 'DESPESA' else 'COMPRA_PRODUTOS' end as origem,
           coalesce((select sum(p.valor) from public.despesa_pagamentos p where p.despesa_id = d.id), 0) as registrado,
           (d.created_at at time zone public.fuso_horario_local())::date as criada
    from public.despesas d
    where d.empresa_id = p_empresa_id and d.ativo and (p_origem_id is null or d.id = p_origem_id)),
  receber as (
    select c.*, case when c.ordem_servico_id is null then 'CONTA_RECEBER' else 'ORDEM_SERVICO' end as origem,
           coalesce(c.valor_recebido, 0) as recebido,
           coalesce((select sum(r.valor) from public.conta_receber_recebimentos r where r.conta_receber_id = c.id),
                    0) as registrado
    from public.contas_receber c
    where c.empresa_id = p_empresa_id and c.ativo and (p_origem_id is null or c.id = p_origem_id))
  select 'SAIDA', d.origem, d.id, p.id, d.descricao, null::uuid, d.fornecedor_id, p.conta_id, d.forma_pagamento_id,
         p.valor, p.valor, 'PAGO', p.data_pagamento
  from despesas d join public.despesa_pagamentos p on p.despesa_id = d.id
  union all
  select 'SAIDA', d.origem, d.id, null, d.descricao, null, d.fornecedor_id, d.conta_id, d.forma_pagamento_id,
         d.valor_pago - d.registrado, d.valor_pago - d.registrado, 'PAGO',
         coalesce(d.data_pagamento, d.vencimento, d.data_despesa, d.criada)
  from despesas d where d.valor_pago > d.registrado
  union all
  select 'SAIDA', d.origem, d.id, null, d.descricao, null, d.fornecedor_id, d.conta_id, d.forma_pagamento_id,
         d.valor_total - d.valor_pago, 0, case when d.status = 'CANCELADO' then 'CANCELADO' else 'PENDENTE' end,
         coalesce(d.vencimento, d.data_despesa, d.criada)
  from despesas d where d.valor_total > d.valor_pago
  union all
  select 'ENTRADA', c.origem, c.id, r.id, c.descricao, c.cliente_id, null, r.conta_id, null, r.valor, r.valor,
         'RECEBIDO', r.data_recebimento
  from receber c join public.conta_receber_recebimentos r on r.conta_receber_id = c.id
  union all
  select 'ENTRADA', c.origem, c.id, null, c.descricao, c.cliente_id, null, c.conta_id, null,
         c.recebido - c.registrado, c.recebido - c.registrado, 'RECEBIDO', c.vencimento
  from receber c where c.recebido > c.registrado
  union all
  select 'ENTRADA', c.origem, c.id, null, c.descricao, c.cliente_id, null, c.conta_id, null,
         c.valor_total - c.recebido, 0,
         case when c.status in ('CANCELADO', 'VENCIDO') then c.status else 'PENDENTE' end, c.vencimento
  from receber c where c.valor_total > c.recebido
  union all
  -- Orders paid at once: received in full when concluded; orders paid later are their receivables.
  select 'ENTRADA', 'ORDEM_SERVICO', o.id, null, 'OS ' || o.id, o.cliente_id, null, o.conta_id,
         o.forma_pagamento_id, o.valor_final, o.valor_final, 'RECEBIDO',
         coalesce(o.data_pagamento, o.data_execucao, (o.updated_at at time zone public.fuso_horario_local())::date)
  from public.ordens_servico o
  where o.empresa_id = p_empresa_id and (p_origem_id is null or o.id = p_origem_id) and o.ativo
    and o.status = 'CONCLUIDA' and o.tipo_recebimento is distinct from 'A_PRAZO' and o.valor_final > 0
  union all
  select 'ENTRADA', 'VENDA_RAPIDA', v.id, null, 'Venda rápida #' || v.id, v.cliente_id, null, null,
         v.forma_pagamento_id, v.valor_total, v.valor_total, 'RECEBIDO',
         (v.data_venda at time zone public.fuso_horario_local())::date
  from public.vendas_balcao v
  where v.empresa_id = p_empresa_id and (p_origem_id is null or v.id = p_origem_id) and v.ativo
$$;

create or replace function public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_empresa_id is null or p_origem_id is null then
    return;
  end if;
  perform pg_advisory_xact_lock_shared(hashtextextended('lancamentos:' || p_empresa_id, 0));
  delete from public.lancamentos_financeiros where empresa_id = p_empresa_id and origem_id = p_origem_id;
  -- A company being deleted takes its sources with it.
  if exists (select 1 from public.empresas e where e.id = p_empresa_id) then
    -- Planned for these two values, so each source is read through its key.
    execute 'insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id,
               descricao, cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor, valor_pago, status,
               data_lancamento)
             select $1, c.* from public.lancamentos_calculados($1, $2) c'
      using p_empresa_id, p_origem_id;
  end if;
end
$$;
