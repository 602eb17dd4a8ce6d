-- The ledger and an order's instalments named the order by its database id ("OS 1fe73d40-...") although its
-- number is known, and a counter sale by its id (it has no number): an order reads "OS <numero_os>", a sale
-- "Venda rápida de <dd/MM/yyyy HH:mm>" in the company's time. Rows already written are renamed the same way.
create or replace function public.lancamentos_da_ordem(o public.ordens_servico)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select 'ENTRADA'::text, 'ORDEM_SERVICO'::text, o.id, null::uuid, 'OS ' || o.numero_os, o.cliente_id, null::uuid,
         o.conta_id, o.forma_pagamento_id, o.valor_final, o.valor_final, 'RECEBIDO'::text,
         coalesce(o.data_pagamento, o.data_execucao, (o.updated_at at time zone public.fuso_horario_local())::date)
  where o.ativo and o.status = 'CONCLUIDA' and o.tipo_recebimento is distinct from 'A_PRAZO' and o.valor_final > 0
$$;

create or replace function public.lancamentos_da_venda(v public.vendas_balcao)
returns table (tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid,
               fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric,
               status text, data_lancamento date)
language sql stable as $$
  select 'ENTRADA'::text, 'VENDA_RAPIDA'::text, v.id, null::uuid,
         'Venda rápida de ' || to_char(v.data_venda at time zone public.fuso_horario_local(), 'DD/MM/YYYY HH24:MI'),
         v.cliente_id, null::uuid, null::uuid, v.forma_pagamento_id, v.valor_total, v.valor_total, 'RECEBIDO'::text,
         (v.data_venda at time zone public.fuso_horario_local())::date
  where v.ativo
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

revoke all on function public.lancamentos_da_ordem(public.ordens_servico),
  public.lancamentos_da_venda(public.vendas_balcao), public.os_gerar_parcelas(uuid, integer, date)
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
