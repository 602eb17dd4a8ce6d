-- An expense or receivable saved with its total lowered under what was already paid was stored so (50.00 total,
-- 80.00 paid): the rule held only a growing amount paid. Lowering the total under it is now refused with the same
-- sentence, counting what was paid against the new total as a new row does; a row already beyond its total is still
-- left as it is until its amount paid grows or its total drops.

create or replace function public.financeiro_pago_ate_o_total() returns trigger
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := to_jsonb(old);
  v_agora numeric := coalesce((v_novo ->> tg_argv[0])::numeric, 0);
  v_antes numeric := coalesce((v_antigo ->> tg_argv[0])::numeric, 0);
  -- Unless the amount paid grew, the whole of it is set against the new total.
  v_base numeric := case when v_agora > v_antes then v_antes else 0 end;
begin
  raise exception '%', 'Valor ' || tg_argv[2] || ' de ' || public.financeiro_moeda_texto(v_agora - v_base)
    || ' maior que o saldo aberto de '
    || public.financeiro_moeda_texto(greatest((v_novo ->> tg_argv[1])::numeric - v_base, 0)) || '.';
end
$$;

drop trigger despesas_pago_ate_o_total on public.despesas;
create trigger despesas_pago_ate_o_total before update on public.despesas
  for each row when (new.valor_pago > new.valor_total
                     and (new.valor_pago > old.valor_pago or new.valor_total < old.valor_total))
  execute function public.financeiro_pago_ate_o_total('valor_pago', 'valor_total', 'pago');

drop trigger contas_receber_recebido_ate_o_total on public.contas_receber;
create trigger contas_receber_recebido_ate_o_total before update on public.contas_receber
  for each row when (new.valor_recebido > new.valor_total
                     and (coalesce(new.valor_recebido, 0) > coalesce(old.valor_recebido, 0)
                          or new.valor_total < old.valor_total))
  execute function public.financeiro_pago_ate_o_total('valor_recebido', 'valor_total', 'recebido');
