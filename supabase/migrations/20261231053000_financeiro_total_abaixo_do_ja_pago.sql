-- A total lowered under what was already paid (100.00 with 60.00 paid, saved at 50.00) was refused as "Valor pago
-- de R$ 60,00 maior que o saldo aberto de R$ 50,00.": the new total read as an open balance. That case now names
-- the total and what was paid ("Valor total de R$ 50,00 menor que o valor já pago de R$ 60,00."); receivables
-- alike. A payment above what is open keeps its sentence.

create or replace function public.financeiro_pago_ate_o_total() returns trigger
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := to_jsonb(old);
  v_agora numeric := coalesce((v_novo ->> tg_argv[0])::numeric, 0);
  v_antes numeric := coalesce((v_antigo ->> tg_argv[0])::numeric, 0);
  v_total numeric := (v_novo ->> tg_argv[1])::numeric;
  -- Paid before this change and still paid after it.
  v_ja_pago numeric := least(v_agora, v_antes);
  -- Unless the amount paid grew, the whole of it is set against the new total.
  v_base numeric := case when v_agora > v_antes then v_antes else 0 end;
begin
  -- A total lowered under it: the new total is no open balance, so the sentence names both amounts as they are.
  if v_total < v_ja_pago then
    raise exception '%', 'Valor total de ' || public.financeiro_moeda_texto(v_total) || ' menor que o valor já '
      || tg_argv[2] || ' de ' || public.financeiro_moeda_texto(v_ja_pago) || '.';
  end if;
  raise exception '%', 'Valor ' || tg_argv[2] || ' de ' || public.financeiro_moeda_texto(v_agora - v_base)
    || ' maior que o saldo aberto de ' || public.financeiro_moeda_texto(greatest(v_total - v_base, 0)) || '.';
end
$$;
