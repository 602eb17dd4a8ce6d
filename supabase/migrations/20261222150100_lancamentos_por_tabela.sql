-- A sale, expense or receivable refreshes its ledger entries with a statement of its own table, planned once
-- and kept: the refresh ran the whole ledger computation as a dynamic statement, parsed and planned on every
-- write (a fifth of a quick sale's database time). Each source's entries are now computed from its row by one
-- function, which the full computation and the refresh share. What the ledger holds is unchanged.

-- The entries of one source row. Plain SQL without settings of their own, so they are inlined into the
-- caller's query; no API role may call them. The amount already registered is summed once per row (offset 0
-- keeps it from being copied into each use).
create function public.lancamentos_da_despesa(d public.despesas)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select x.*
  from (select case when d.compra_id is null then 'DESPESA' else 'COMPRA_PRODUTOS' end as origem,
               coalesce((select sum(p.valor) from public.despesa_pagamentos p where p.despesa_id = d.id), 0)
                 as registrado,
               (d.created_at at time zone public.fuso_horario_local())::date as criada
        offset 0) k
  cross join lateral (
    select 'SAIDA'::text, k.origem, d.id, p.id, d.descricao, null::uuid, d.fornecedor_id, p.conta_id,
           d.forma_pagamento_id, p.valor, p.valor, 'PAGO'::text, p.data_pagamento
    from public.despesa_pagamentos p where p.despesa_id = d.id
    union all
    select 'SAIDA', k.origem, d.id, null, d.descricao, null, d.fornecedor_id, d.conta_id, d.forma_pagamento_id,
           d.valor_pago - k.registrado, d.valor_pago - k.registrado, 'PAGO',
           coalesce(d.data_pagamento, d.vencimento, d.data_despesa, k.criada)
    where d.valor_pago > k.registrado
    union all
    select 'SAIDA', k.origem, d.id, null, d.descricao, null, d.fornecedor_id, d.conta_id, d.forma_pagamento_id,
           d.valor_total - d.valor_pago, 0, case when d.status = 'CANCELADO' then 'CANCELADO' else 'PENDENTE' end,
           coalesce(d.vencimento, d.data_despesa, k.criada)
    where d.valor_total > d.valor_pago
  ) x
  where d.ativo
$$;

create function public.lancamentos_da_conta_receber(c public.contas_receber)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select x.*
  from (select case when c.ordem_servico_id is null then 'CONTA_RECEBER' else 'ORDEM_SERVICO' end as origem,
               coalesce(c.valor_recebido, 0) as recebido,
               coalesce((select sum(r.valor) from public.conta_receber_recebimentos r where r.conta_receber_id = c.id),
                        0) as registrado
        offset 0) k
  cross join lateral (
    select 'ENTRADA'::text, k.origem, c.id, r.id, c.descricao, c.cliente_id, null::uuid, r.conta_id, null::uuid,
           r.valor, r.valor, 'RECEBIDO'::text, r.data_recebimento
    from public.conta_receber_recebimentos r where r.conta_receber_id = c.id
    union all
    select 'ENTRADA', k.origem, c.id, null, c.descricao, c.cliente_id, null, c.conta_id, null,
           k.recebido - k.registrado, k.recebido - k.registrado, 'RECEBIDO', c.vencimento
    where k.recebido > k.registrado
    union all
    select 'ENTRADA', k.origem, c.id, null, c.descricao, c.cliente_id, null, c.conta_id, null,
           c.valor_total - k.recebido, 0,
           case when c.status in ('CANCELADO', 'VENCIDO') then c.status else 'PENDENTE' end, c.vencimento
    where c.valor_total > k.recebido
  ) x
  where c.ativo
$$;

-- Orders paid at once: received in full when concluded; orders paid later are their receivables.
create function public.lancamentos_da_ordem(o public.ordens_servico)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select 'ENTRADA'::text, 'ORDEM_SERVICO'::text, o.id, null::uuid, 'OS ' || o.id, o.cliente_id, null::uuid,
         o.conta_id, o.forma_pagamento_id, o.valor_final, o.valor_final, 'RECEBIDO'::text,
         coalesce(o.data_pagamento, o.data_execucao, (o.updated_at at time zone public.fuso_horario_local())::date)
  where o.ativo and o.status = 'CONCLUIDA' and o.tipo_recebimento is distinct from 'A_PRAZO' and o.valor_final > 0
$$;

create function public.lancamentos_da_venda(v public.vendas_balcao)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select 'ENTRADA'::text, 'VENDA_RAPIDA'::text, v.id, null::uuid, 'Venda rápida #' || v.id, v.cliente_id,
         null::uuid, null::uuid, v.forma_pagamento_id, v.valor_total, v.valor_total, 'RECEBIDO'::text,
         (v.data_venda at time zone public.fuso_horario_local())::date
  where v.ativo
$$;

-- The company's whole ledger, or one source's entries.
create or replace function public.lancamentos_calculados(p_empresa_id uuid, p_origem_id uuid default null)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select x.* from public.despesas d cross join lateral public.lancamentos_da_despesa(d) x
  where d.empresa_id = p_empresa_id and (p_origem_id is null or d.id = p_origem_id)
  union all
  select x.* from public.contas_receber c cross join lateral public.lancamentos_da_conta_receber(c) x
  where c.empresa_id = p_empresa_id and (p_origem_id is null or c.id = p_origem_id)
  union all
  select x.* from public.ordens_servico o cross join lateral public.lancamentos_da_ordem(o) x
  where o.empresa_id = p_empresa_id and (p_origem_id is null or o.id = p_origem_id)
  union all
  select x.* from public.vendas_balcao v cross join lateral public.lancamentos_da_venda(v) x
  where v.empresa_id = p_empresa_id and (p_origem_id is null or v.id = p_origem_id)
$$;

-- Recomputes one source record's entries from its own table ('despesas', 'contas_receber', 'ordens_servico'
-- or 'vendas_balcao'). Writers take the company's ledger lock shared, the rebuild exclusive, so a rebuild
-- never interleaves with a writer's refresh.
create function public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid, p_tabela text) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_empresa_id is null or p_origem_id is null then
    return;
  end if;
  perform pg_advisory_xact_lock_shared(hashtextextended('lancamentos:' || p_empresa_id, 0));
  delete from public.lancamentos_financeiros where empresa_id = p_empresa_id and origem_id = p_origem_id;
  -- A company being deleted takes its sources with it.
  if not exists (select 1 from public.empresas e where e.id = p_empresa_id) then
    return;
  end if;
  case p_tabela
  when 'vendas_balcao' then
    insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                                cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                                valor_pago, status, data_lancamento)
    select p_empresa_id, x.* from public.vendas_balcao v cross join lateral public.lancamentos_da_venda(v) x
    where v.id = p_origem_id and v.empresa_id = p_empresa_id;
  when 'ordens_servico' then
    insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                                cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                                valor_pago, status, data_lancamento)
    select p_empresa_id, x.* from public.ordens_servico o cross join lateral public.lancamentos_da_ordem(o) x
    where o.id = p_origem_id and o.empresa_id = p_empresa_id;
  when 'contas_receber' then
    insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                                cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                                valor_pago, status, data_lancamento)
    select p_empresa_id, x.* from public.contas_receber c cross join lateral public.lancamentos_da_conta_receber(c) x
    where c.id = p_origem_id and c.empresa_id = p_empresa_id;
  when 'despesas' then
    insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                                cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                                valor_pago, status, data_lancamento)
    select p_empresa_id, x.* from public.despesas d cross join lateral public.lancamentos_da_despesa(d) x
    where d.id = p_origem_id and d.empresa_id = p_empresa_id;
  end case;
end
$$;

-- Callers that do not know the source's table: every source is looked at, each through its key.
create or replace function public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_tabela text;
begin
  if p_empresa_id is null or p_origem_id is null then
    return;
  end if;
  v_tabela := case
    when exists (select 1 from public.vendas_balcao v where v.id = p_origem_id) then 'vendas_balcao'
    when exists (select 1 from public.ordens_servico o where o.id = p_origem_id) then 'ordens_servico'
    when exists (select 1 from public.contas_receber c where c.id = p_origem_id) then 'contas_receber'
    else 'despesas' end;
  perform public.lancamentos_atualizar_origem(p_empresa_id, p_origem_id, v_tabela);
end
$$;

-- Row trigger of every source; its argument names the column holding the source record's id. Payments and
-- receipts refresh the expense or receivable they belong to.
create or replace function public.lancamentos_origem_alterada() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_novo jsonb := case when tg_op <> 'DELETE' then to_jsonb(new) end;
  v_antigo jsonb := case when tg_op <> 'INSERT' then to_jsonb(old) end;
  v_tabela text := case tg_table_name when 'despesa_pagamentos' then 'despesas'
                                      when 'conta_receber_recebimentos' then 'contas_receber'
                                      else tg_table_name end;
begin
  if v_antigo is not null then
    perform public.lancamentos_atualizar_origem((v_antigo ->> 'empresa_id')::uuid,
                                                (v_antigo ->> tg_argv[0])::uuid, v_tabela);
  end if;
  if v_novo is not null and (v_antigo is null or v_novo ->> 'empresa_id' is distinct from v_antigo ->> 'empresa_id'
                             or v_novo ->> tg_argv[0] is distinct from v_antigo ->> tg_argv[0]) then
    perform public.lancamentos_atualizar_origem((v_novo ->> 'empresa_id')::uuid, (v_novo ->> tg_argv[0])::uuid,
                                                v_tabela);
  end if;
  return null;
end
$$;

revoke all on function public.lancamentos_da_despesa(public.despesas),
  public.lancamentos_da_conta_receber(public.contas_receber), public.lancamentos_da_ordem(public.ordens_servico),
  public.lancamentos_da_venda(public.vendas_balcao), public.lancamentos_calculados(uuid, uuid),
  public.lancamentos_atualizar_origem(uuid, uuid, text), public.lancamentos_atualizar_origem(uuid, uuid),
  public.lancamentos_origem_alterada()
  from public, anon, authenticated, service_role;
