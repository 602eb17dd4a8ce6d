-- An order with an instalment already received stays "A_PRAZO" (or is cancelled): the ledger counts an order paid
-- at once in full when it is concluded, and the instalment received would be counted a second time.
create or replace function public.sync_financeiro_ordem_servico_interno(p_ordem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if exists (select 1 from public.ordens_servico o
             join public.contas_receber cr on cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id
             where o.id = p_ordem_id and o.status <> 'CANCELADA' and o.tipo_recebimento is distinct from 'A_PRAZO'
               and cr.ativo
               and (upper(cr.status) in ('RECEBIDO', 'PARCIAL') or coalesce(cr.valor_recebido, 0) > 0)) then
    raise exception
      'Esta OS ja possui parcela recebida. Cancele ou ajuste as parcelas manualmente em Contas a Receber.';
  end if;
  update public.contas_receber cr set ativo = false, status = 'CANCELADO'
  from public.ordens_servico o
  where o.id = p_ordem_id and cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id and cr.ativo
    and (o.status = 'CANCELADA' or o.tipo_recebimento is distinct from 'A_PRAZO' or o.valor_final <= 0)
    and upper(cr.status) not in ('RECEBIDO', 'PARCIAL') and coalesce(cr.valor_recebido, 0) = 0;
end
$$;
revoke all on function public.sync_financeiro_ordem_servico_interno(uuid) from public, anon, authenticated;
grant execute on function public.sync_financeiro_ordem_servico_interno(uuid) to service_role;
