-- The ledger the financial summary reads: entries computed from the company's expenses and purchase payables,
-- receivables, concluded orders and counter sales. Every writer of a source refreshes that source's entries in
-- its own transaction; the rebuild recomputes the whole company. No client writes it.
create table public.lancamentos_financeiros (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  tipo text not null check (tipo in ('ENTRADA', 'SAIDA')),
  origem text not null,
  origem_id uuid not null,
  movimento_id uuid,
  descricao text,
  cliente_id uuid,
  fornecedor_id uuid,
  conta_id uuid,
  forma_pagamento_id uuid,
  valor numeric(14, 2) not null,
  valor_pago numeric(14, 2),
  status text not null,
  data_lancamento date,
  ativo boolean not null default true,
  created_at timestamptz not null default now()
);
create index lancamentos_financeiros_empresa_data_idx
  on public.lancamentos_financeiros (empresa_id, data_lancamento desc, created_at desc);
create index lancamentos_financeiros_origem_idx on public.lancamentos_financeiros (empresa_id, origem_id);

alter table public.lancamentos_financeiros enable row level security;
create policy lancamentos_financeiros_select on public.lancamentos_financeiros for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('resumo_financeiro')));
revoke all on public.lancamentos_financeiros from public, anon, authenticated;
grant select on public.lancamentos_financeiros to authenticated;
grant select, insert, update, delete on public.lancamentos_financeiros to service_role;

-- The entries of one company, or of one source record (p_origem_id). Each payment or receipt is a settled
-- entry on its own date and account; an amount paid or received without rows of its own (written straight
-- into the record) one more; the unpaid rest an open entry on its due date, cancelled with its source.
create function public.lancamentos_calculados(p_empresa_id uuid, p_origem_id uuid default null)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable set search_path = '' as $$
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

-- Recomputes one source record's entries. Writers take the company's ledger lock shared, the rebuild
-- exclusive, so a rebuild never interleaves with a writer's refresh.
create function public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_empresa_id is null or p_origem_id is null then
    return;
  end if;
  perform pg_advisory_xact_lock_shared(hashtextextended('lancamentos:' || p_empresa_id, 0));
  delete from public.lancamentos_financeiros where empresa_id = p_empresa_id and origem_id = p_origem_id;
  -- A company being deleted takes its sources with it.
  if exists (select 1 from public.empresas e where e.id = p_empresa_id) then
    insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                                cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                                valor_pago, status, data_lancamento)
    select p_empresa_id, c.* from public.lancamentos_calculados(p_empresa_id, p_origem_id) c;
  end if;
end
$$;

-- Row trigger of every source; its argument names the column holding the source record's id.
create function public.lancamentos_origem_alterada() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_novo jsonb := case when tg_op <> 'DELETE' then to_jsonb(new) end;
  v_antigo jsonb := case when tg_op <> 'INSERT' then to_jsonb(old) end;
begin
  if v_antigo is not null then
    perform public.lancamentos_atualizar_origem((v_antigo ->> 'empresa_id')::uuid,
                                                (v_antigo ->> tg_argv[0])::uuid);
  end if;
  if v_novo is not null and (v_antigo is null or v_novo ->> 'empresa_id' is distinct from v_antigo ->> 'empresa_id'
                             or v_novo ->> tg_argv[0] is distinct from v_antigo ->> tg_argv[0]) then
    perform public.lancamentos_atualizar_origem((v_novo ->> 'empresa_id')::uuid, (v_novo ->> tg_argv[0])::uuid);
  end if;
  return null;
end
$$;

create trigger despesas_lancamentos after insert or update or delete on public.despesas
  for each row execute function public.lancamentos_origem_alterada('id');
create trigger despesa_pagamentos_lancamentos after insert or update or delete on public.despesa_pagamentos
  for each row execute function public.lancamentos_origem_alterada('despesa_id');
create trigger contas_receber_lancamentos after insert or update or delete on public.contas_receber
  for each row execute function public.lancamentos_origem_alterada('id');
create trigger conta_receber_recebimentos_lancamentos after insert or update or delete
  on public.conta_receber_recebimentos
  for each row execute function public.lancamentos_origem_alterada('conta_receber_id');
create trigger vendas_balcao_lancamentos after insert or update or delete on public.vendas_balcao
  for each row execute function public.lancamentos_origem_alterada('id');
create trigger ordens_servico_lancamentos after insert or update or delete on public.ordens_servico
  for each row execute function public.lancamentos_origem_alterada('id');

-- The full rebuild (the summary's button; the purchase form after a save).
create or replace function public.sync_lancamentos_financeiros_empresa(p_empresa_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_empresa_id is null or p_empresa_id is distinct from public.current_empresa_id() then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if not (public.has_permissao('resumo_financeiro') or public.has_permissao('compras_produtos')) then
    raise exception 'Sem permissao para sincronizar lancamentos.' using errcode = '42501';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('lancamentos:' || p_empresa_id, 0));
  delete from public.lancamentos_financeiros where empresa_id = p_empresa_id;
  insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                              cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                              valor_pago, status, data_lancamento)
  select p_empresa_id, c.* from public.lancamentos_calculados(p_empresa_id) c;
end
$$;

-- What existed before the ledger gets its entries now.
insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao,
                                            cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor,
                                            valor_pago, status, data_lancamento)
select e.id, c.* from public.empresas e cross join lateral public.lancamentos_calculados(e.id) c;

revoke all on function public.lancamentos_calculados(uuid, uuid), public.lancamentos_atualizar_origem(uuid, uuid),
  public.lancamentos_origem_alterada()
  from public, anon, authenticated, service_role;
