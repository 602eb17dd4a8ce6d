-- Hostile amounts sent to the payment and receipt functions and the expense form (NaN, infinities, amounts beyond
-- the columns) reached the client as PostgreSQL's English ("numeric field overflow"): they are refused first, with
-- a sentence of ours, before anything is written.

-- An amount in cents within the columns' numeric(14,2), or a refusal naming it.
create function public.financeiro_quantia(p_valor numeric, p_rotulo text) returns numeric
  language plpgsql immutable
  set search_path = ''
as $$
declare
  v numeric;
begin
  if p_valor in ('NaN', 'Infinity', '-Infinity') then
    raise exception '%', 'Informe um valor ' || p_rotulo || ' valido.';
  end if;
  v := round(coalesce(p_valor, 0), 2);
  if abs(v) > 999999999999.99 then
    raise exception '%', 'Valor ' || p_rotulo || ' acima do limite de R$ 999.999.999.999,99.';
  end if;
  return v;
end
$$;

revoke all on function public.financeiro_quantia(numeric, text) from public, anon, authenticated, service_role;

create or replace function public.financeiro_ler_valor(p_valor jsonb, p_campo text) returns numeric
  language plpgsql immutable
  set search_path = ''
as $$
declare
  v numeric;
begin
  begin
    v := public.os_ler_numero(p_valor, p_campo);
  exception when numeric_value_out_of_range then
    v := 'Infinity'; -- beyond what numeric holds
  end;
  if v < 0 then
    raise exception 'Valor negativo em %.', p_campo;
  end if;
  v := round(coalesce(v, 0), 2);
  if v > 999999999999.99 then
    raise exception 'Valor acima do limite de R$ 999.999.999.999,99 em %.', p_campo;
  end if;
  return v;
end
$$;

create or replace function public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric,
                                                              p_data_pagamento date, p_conta_id uuid default null)
  returns jsonb
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('despesas');
  v_despesa public.despesas;
  v_feito public.despesa_pagamentos;
  v_valor numeric := public.financeiro_quantia(p_valor, 'pago');
begin
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if v_valor <= 0 then
    raise exception 'Informe um valor pago maior que zero.';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('operacao:' || v_empresa || ':' || p_operacao_id, 0));
  select * into v_despesa from public.despesas
  where id = p_despesa_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Despesa nao encontrada.' using errcode = 'PT404';
  end if;
  select * into v_feito from public.despesa_pagamentos p
  where p.operacao_id = p_operacao_id and p.empresa_id = v_empresa;
  if found then
    -- The same payment again answers the expense; another one under this operation is refused, never dropped.
    if v_feito.despesa_id = p_despesa_id and v_feito.valor = v_valor
       and v_feito.data_pagamento = coalesce(p_data_pagamento, v_feito.data_pagamento)
       and v_feito.conta_id is not distinct from p_conta_id then
      return to_jsonb(v_despesa);
    end if;
    raise exception '%', 'Este pagamento ja foi registrado: ' || public.financeiro_moeda_texto(v_feito.valor) || ' em '
      || to_char(v_feito.data_pagamento, 'DD/MM/YYYY')
      || '. Atualize a lista e lance a diferenca como um novo pagamento.'
      using errcode = 'PT409';
  end if;
  if v_despesa.status = 'CANCELADO' or not v_despesa.ativo then
    raise exception 'Despesa cancelada ou inativa nao recebe pagamento.';
  end if;
  perform public.despesa_fixar_pago_sem_registro(v_despesa);
  insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id, operacao_id)
  values (v_empresa, p_despesa_id, v_valor, coalesce(p_data_pagamento, public.hoje_local()), p_conta_id,
          p_operacao_id);
  update public.despesas d
  set valor_pago = d.valor_pago + v_valor,
      data_pagamento = greatest(d.data_pagamento, coalesce(p_data_pagamento, public.hoje_local())),
      conta_id = p_conta_id,
      status = case when d.valor_pago + v_valor >= d.valor_total then 'PAGO' else 'PARCIAL' end
  where d.id = p_despesa_id
  returning * into v_despesa;
  return to_jsonb(v_despesa);
end
$$;

create or replace function public.registrar_recebimento_conta_receber(p_conta_receber_id uuid,
                                                                      p_valor_recebido numeric,
                                                                      p_data_recebimento date, p_conta_id uuid,
                                                                      p_operacao_id uuid default null)
  returns jsonb
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('contas_receber');
  v_conta public.contas_receber;
  v_feito public.conta_receber_recebimentos;
  v_valor numeric := public.financeiro_quantia(p_valor_recebido, 'recebido');
begin
  if v_valor <= 0 then
    raise exception 'Informe um valor recebido maior que zero.';
  end if;
  if p_operacao_id is not null then
    perform pg_advisory_xact_lock(hashtextextended('operacao:' || v_empresa || ':' || p_operacao_id, 0));
  end if;
  select * into v_conta from public.contas_receber
  where id = p_conta_receber_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Conta a receber nao encontrada.' using errcode = 'PT404';
  end if;
  if p_operacao_id is not null then
    select * into v_feito from public.conta_receber_recebimentos r
    where r.operacao_id = p_operacao_id and r.empresa_id = v_empresa;
    if found then
      -- The same receipt again answers the receivable; another one under this operation is refused.
      if v_feito.conta_receber_id = p_conta_receber_id and v_feito.valor = v_valor
         and v_feito.data_recebimento = coalesce(p_data_recebimento, v_feito.data_recebimento)
         and v_feito.conta_id is not distinct from p_conta_id then
        return to_jsonb(v_conta);
      end if;
      raise exception '%', 'Este recebimento ja foi registrado: ' || public.financeiro_moeda_texto(v_feito.valor)
        || ' em ' || to_char(v_feito.data_recebimento, 'DD/MM/YYYY')
        || '. Atualize a lista e registre a diferenca como um novo recebimento.'
        using errcode = 'PT409';
    end if;
  end if;
  if v_conta.status in ('CANCELADO', 'RECEBIDO') or not v_conta.ativo then
    raise exception 'Conta a receber cancelada ou ja recebida.';
  end if;
  -- An amount received without rows of its own keeps the account and day it had before this receipt.
  insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento, conta_id)
  select v_empresa, v_conta.id, coalesce(v_conta.valor_recebido, 0) - r.registrado,
         coalesce(v_conta.vencimento, public.hoje_local()),
         v_conta.conta_id
  from (select coalesce(sum(x.valor), 0) as registrado from public.conta_receber_recebimentos x
        where x.conta_receber_id = v_conta.id) r
  where coalesce(v_conta.valor_recebido, 0) > r.registrado;
  insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento, conta_id,
                                                 operacao_id)
  values (v_empresa, p_conta_receber_id, v_valor, coalesce(p_data_recebimento, public.hoje_local()), p_conta_id,
          p_operacao_id);
  update public.contas_receber c
  set valor_recebido = coalesce(c.valor_recebido, 0) + v_valor,
      conta_id = coalesce(p_conta_id, c.conta_id),
      status = case when coalesce(c.valor_recebido, 0) + v_valor >= c.valor_total then 'RECEBIDO' else 'PARCIAL' end
  where c.id = p_conta_receber_id
  returning * into v_conta;
  return to_jsonb(v_conta);
end
$$;
