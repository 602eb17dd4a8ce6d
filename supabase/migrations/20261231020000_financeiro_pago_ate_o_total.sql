-- A payment or receipt above what is open was stored as it came, leaving an expense paid beyond its total and
-- the screens' cards no longer adding up. Whatever writes the amount paid (the payment functions, an edit), the
-- stored row stays within its total; an amount already beyond it is left as it is until it grows again. A new row
-- (where nothing was paid before) is held to the same rule.

create function public.financeiro_pago_ate_o_total() returns trigger
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := to_jsonb(old);
  v_pago numeric := coalesce((v_novo ->> tg_argv[0])::numeric, 0) - coalesce((v_antigo ->> tg_argv[0])::numeric, 0);
  v_aberto numeric := greatest((v_novo ->> tg_argv[1])::numeric - coalesce((v_antigo ->> tg_argv[0])::numeric, 0),
                               0);
begin
  raise exception '%', 'Valor ' || tg_argv[2] || ' de ' || public.financeiro_moeda_texto(v_pago)
    || ' maior que o saldo aberto de ' || public.financeiro_moeda_texto(v_aberto) || '.';
end
$$;

revoke all on function public.financeiro_pago_ate_o_total() from public, anon, authenticated, service_role;

create trigger despesas_pago_ate_o_total before update on public.despesas
  for each row when (new.valor_pago > old.valor_pago and new.valor_pago > new.valor_total)
  execute function public.financeiro_pago_ate_o_total('valor_pago', 'valor_total', 'pago');

create trigger contas_receber_recebido_ate_o_total before update on public.contas_receber
  for each row when (coalesce(new.valor_recebido, 0) > coalesce(old.valor_recebido, 0)
                     and new.valor_recebido > new.valor_total)
  execute function public.financeiro_pago_ate_o_total('valor_recebido', 'valor_total', 'recebido');

create trigger despesas_pago_ate_o_total_inserida before insert on public.despesas
  for each row when (new.valor_pago > new.valor_total)
  execute function public.financeiro_pago_ate_o_total('valor_pago', 'valor_total', 'pago');

create trigger contas_receber_recebido_ate_o_total_inserida before insert on public.contas_receber
  for each row when (new.valor_recebido > new.valor_total)
  execute function public.financeiro_pago_ate_o_total('valor_recebido', 'valor_total', 'recebido');
