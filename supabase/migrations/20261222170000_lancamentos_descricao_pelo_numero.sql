-- The ledger and an order's instalments named the order by its database id ("OS 1fe73d40-...") although its
-- number is known, and a counter sale by its id (it has no number): an order reads "OS <numero_os>", a sale
-- "Venda rápida de <dd/MM/yyyy HH:mm>" in the company's time. Rows already written are renamed the same way.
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
  select 'ENTRADA', 'ORDEM_SERVICO', o.id, null, 'OS ' || o.numero_os, o.cliente_id, null, o.conta_id,
         o.forma_pagamento_id, o.valor_final, o.valor_final, 'RECEBIDO',
         coalesce(o.data_pagamento, o.data_execucao, (o.updated_at at time zone public.fuso_horario_local())::date)
  from public.ordens_servico o
  where o.empresa_id = p_empresa_id and (p_origem_id is null or o.id = p_origem_id) and o.ativo
    and o.status = 'CONCLUIDA' and o.tipo_recebimento is distinct from 'A_PRAZO' and o.valor_final > 0
  union all
  select 'ENTRADA', 'VENDA_RAPIDA', v.id, null,
         'Venda rápida de ' || to_char(v.data_venda at time zone public.fuso_horario_local(), 'DD/MM/YYYY HH24:MI'),
         v.cliente_id, null, null,
         v.forma_pagamento_id, v.valor_total, v.valor_total, 'RECEBIDO',
         (v.data_venda at time zone public.fuso_horario_local())::date
  from public.vendas_balcao v
  where v.empresa_id = p_empresa_id and (p_origem_id is null or v.id = p_origem_id) and v.ativo
$$;

create or replace function public.os_gerar_parcelas(p_ordem_id uuid, p_parcelas integer, p_primeiro_vencimento date)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_ordem public.ordens_servico;
  v_atuais record;
begin
  select * into v_ordem from public.ordens_servico where id = p_ordem_id;
  select count(*) as quantidade,
         min(cr.vencimento) as primeiro,
         coalesce(sum(cr.valor_total), 0) as total,
         coalesce(bool_and(cr.cliente_id is not distinct from v_ordem.cliente_id
                           and cr.conta_id is not distinct from v_ordem.conta_id), true) as mesmos_destinos,
         coalesce(bool_or(upper(cr.status) in ('RECEBIDO', 'PARCIAL') or coalesce(cr.valor_recebido, 0) > 0),
                  false) as recebido
    into v_atuais
  from public.contas_receber cr
  where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and cr.ativo;

  if v_atuais.recebido then
    if v_atuais.quantidade = p_parcelas and v_atuais.primeiro = p_primeiro_vencimento
       and v_atuais.total = v_ordem.valor_final and v_atuais.mesmos_destinos then
      return;
    end if;
    raise exception
      'Esta OS ja possui parcela recebida. Cancele ou ajuste as parcelas manualmente em Contas a Receber.';
  end if;

  update public.contas_receber set ativo = false, status = 'CANCELADO'
  where ordem_servico_id = p_ordem_id and empresa_id = v_ordem.empresa_id and ativo;

  insert into public.contas_receber (empresa_id, cliente_id, conta_id, ordem_servico_id, descricao, vencimento,
                                     valor_total, valor_recebido, status, ativo)
  select v_ordem.empresa_id, v_ordem.cliente_id, v_ordem.conta_id, v_ordem.id,
         'OS ' || v_ordem.numero_os || ' - Parcela ' || p.numero || '/' || p_parcelas,
         public.os_adicionar_meses(p_primeiro_vencimento, p.numero - 1), p.valor, 0, 'PENDENTE', true
  from public.os_valor_parcelas(v_ordem.valor_final, p_parcelas) p
  order by p.numero;
end
$$;

revoke all on function public.lancamentos_calculados(uuid, uuid), public.os_gerar_parcelas(uuid, integer, date)
  from public, anon, authenticated, service_role;

-- Instalments written under the old name; their ledger rows follow through the receivables' trigger.
update public.contas_receber cr
set descricao = 'OS ' || o.numero_os || substr(cr.descricao, length('OS ' || o.id::text) + 1)
from public.ordens_servico o
where cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id and cr.descricao like 'OS ' || o.id::text || '%';

update public.lancamentos_financeiros l
set descricao = 'OS ' || o.numero_os
from public.ordens_servico o
where l.origem = 'ORDEM_SERVICO' and l.origem_id = o.id and l.empresa_id = o.empresa_id
  and l.descricao = 'OS ' || o.id::text;

update public.lancamentos_financeiros l
set descricao = 'Venda rápida de '
                || to_char(v.data_venda at time zone public.fuso_horario_local(), 'DD/MM/YYYY HH24:MI')
from public.vendas_balcao v
where l.origem = 'VENDA_RAPIDA' and l.origem_id = v.id and l.empresa_id = v.empresa_id
  and l.descricao = 'Venda rápida #' || v.id::text;
