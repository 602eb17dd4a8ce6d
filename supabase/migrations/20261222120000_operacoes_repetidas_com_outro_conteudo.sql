-- An operation sent again with other content is no longer answered with its first result: an expense's form
-- applies it as the newer edit of the expense it wrote; a payment or a receipt already registered refuses it,
-- so a corrected amount is never reported saved while the old one stays.

-- "R$ 1.234,56", as the messages show money.
create or replace function public.financeiro_moeda_texto(p_valor numeric) returns text
language sql stable set search_path = '' as $$
  select 'R$ ' || translate(to_char(p_valor, 'FM999,999,999,990.00'), ',.', '.,')
$$;

create or replace function public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb,
                                                 p_quantidade integer default 1,
                                                 p_valor_pago_lido numeric default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('despesas');
  v_op public.operacoes_offline_aplicadas;
  v_id uuid;
  v_antigo public.despesas;
  v_novo public.despesas;
  v_quantidade integer := coalesce(p_quantidade, 1);
  v_descricao text;
  v_status text;
  v_data_despesa date;
  v_vencimento date;
  v_data_pagamento date;
  v_total numeric;
  v_pago numeric;
  v_fornecedor uuid;
  v_conta uuid;
  v_duplicado uuid;
  v_diferenca numeric;
  v_ids uuid[] := '{}';
  v_resultado jsonb;
  v_hash text := md5(p_despesa::text);
  v_repetida boolean := false;
begin
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if p_despesa is null or jsonb_typeof(p_despesa) <> 'object' then
    raise exception 'Dados da despesa invalidos.';
  end if;
  perform public.exigir_valor_finito(p_valor_pago_lido, 'valor_pago_lido');
  if p_despesa ? 'empresa_id' and public.os_ler_uuid(p_despesa -> 'empresa_id', 'empresa_id') <> v_empresa then
    raise exception 'Empresa da despesa invalida.' using errcode = '42501';
  end if;

  perform pg_advisory_xact_lock(hashtextextended('operacao:' || v_empresa || ':' || p_operacao_id, 0));
  select * into v_op from public.operacoes_offline_aplicadas
  where empresa_id = v_empresa and operacao_id = p_operacao_id;
  if found then
    if v_op.recurso <> 'DESPESA' then
      raise exception 'Operacao ja aplicada a outro registro.';
    end if;
    if v_op.conteudo_hash = v_hash then
      return v_op.resultado;
    end if;
    -- Changed since it was applied (a correction after a lost answer): an edit of the expense it wrote. A
    -- series is not rewritten from one form.
    if v_quantidade <> 1 or jsonb_array_length(coalesce(v_op.resultado, '[]'::jsonb)) <> 1 then
      raise exception 'Estas despesas ja foram lancadas com outros dados. Atualize a lista e edite cada uma.'
        using errcode = 'PT409';
    end if;
    v_repetida := true;
  end if;

  v_id := public.os_ler_uuid(p_despesa -> 'id', 'id');
  if v_repetida then
    if v_id is not null and v_id <> v_op.registro_id then
      raise exception 'Operacao ja aplicada a outro registro.';
    end if;
    v_id := v_op.registro_id;
  end if;
  v_descricao := btrim(coalesce(p_despesa ->> 'descricao', ''));
  if v_descricao = '' then
    raise exception 'Informe a descricao.';
  end if;
  v_status := upper(btrim(coalesce(p_despesa ->> 'status', 'PENDENTE')));
  if v_status not in ('PENDENTE', 'PARCIAL', 'PAGO', 'CANCELADO') then
    raise exception 'Status invalido: %.', left(v_status, 40);
  end if;
  v_data_despesa := public.os_ler_data(p_despesa -> 'data_despesa', 'data_despesa');
  v_vencimento := public.os_ler_data(p_despesa -> 'vencimento', 'vencimento');
  v_data_pagamento := public.os_ler_data(p_despesa -> 'data_pagamento', 'data_pagamento');
  v_total := public.financeiro_ler_valor(p_despesa -> 'valor_total', 'valor_total');
  v_pago := public.financeiro_ler_valor(p_despesa -> 'valor_pago', 'valor_pago');
  v_fornecedor := public.os_ler_uuid(p_despesa -> 'fornecedor_id', 'fornecedor_id');
  v_conta := public.os_ler_uuid(p_despesa -> 'conta_id', 'conta_id');
  v_duplicado := public.os_ler_uuid(p_despesa -> 'duplicado_de_id', 'duplicado_de_id');

  if v_id is not null then
    select * into v_antigo from public.despesas where id = v_id and empresa_id = v_empresa for update;
    if not found then
      raise exception 'Despesa nao encontrada.' using errcode = 'PT404';
    end if;
    -- A repeat was read before its own first application: what that left is its base.
    if v_repetida and v_antigo.valor_pago <> (v_op.resultado -> 0 ->> 'valor_pago')::numeric
       or not v_repetida and p_valor_pago_lido is not null and v_antigo.valor_pago <> round(p_valor_pago_lido, 2) then
      raise exception 'Despesa alterada em outro lugar. Atualize a lista.' using errcode = 'PT409';
    end if;
    perform public.despesa_fixar_pago_sem_registro(v_antigo);
    update public.despesas
    set fornecedor_id = v_fornecedor, conta_id = v_conta, descricao = v_descricao,
        categoria = nullif(btrim(p_despesa ->> 'categoria'), ''),
        subcategoria = nullif(btrim(p_despesa ->> 'subcategoria'), ''),
        data_despesa = v_data_despesa, vencimento = v_vencimento, data_pagamento = v_data_pagamento,
        valor_total = v_total, valor_pago = v_pago, duplicado_de_id = v_duplicado, status = v_status,
        observacao = nullif(btrim(p_despesa ->> 'observacao'), ''),
        ativo = coalesce((p_despesa ->> 'ativo')::boolean, true)
    where id = v_id;
    v_diferenca := v_pago - v_antigo.valor_pago;
    if v_diferenca <> 0 then
      insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)
      values (v_empresa, v_id, v_diferenca, coalesce(v_data_pagamento, public.hoje_local()), v_conta);
    end if;
    v_ids := array[v_id];
  else
    if v_quantidade < 1 or v_quantidade > 120 then
      raise exception 'Informe uma quantidade entre 1 e 120.';
    end if;
    if v_quantidade > 1 and v_vencimento is null then
      raise exception 'Informe um vencimento valido para gerar despesas subsequentes.';
    end if;
    for k in 0 .. v_quantidade - 1 loop
      insert into public.despesas (empresa_id, fornecedor_id, conta_id, forma_pagamento_id, descricao, categoria,
                                   subcategoria, data_despesa, vencimento, data_pagamento, valor_total, valor_pago,
                                   duplicado_de_id, status, observacao, ativo)
      values (v_empresa, v_fornecedor, v_conta,
              public.os_ler_uuid(p_despesa -> 'forma_pagamento_id', 'forma_pagamento_id'), v_descricao,
              nullif(btrim(p_despesa ->> 'categoria'), ''), nullif(btrim(p_despesa ->> 'subcategoria'), ''),
              public.os_adicionar_meses(v_data_despesa, k), public.os_adicionar_meses(v_vencimento, k),
              public.os_adicionar_meses(v_data_pagamento, k), v_total, v_pago, v_duplicado, v_status,
              nullif(btrim(p_despesa ->> 'observacao'), ''), coalesce((p_despesa ->> 'ativo')::boolean, true))
      returning * into v_novo;
      if v_pago > 0 then
        insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)
        values (v_empresa, v_novo.id, v_pago,
                coalesce(v_novo.data_pagamento, v_novo.data_despesa, public.hoje_local()), v_conta);
      end if;
      v_ids := v_ids || v_novo.id;
    end loop;
  end if;

  select coalesce(jsonb_agg(to_jsonb(d) order by d.vencimento, d.created_at, d.id), '[]'::jsonb) into v_resultado
  from public.despesas d where d.id = any(v_ids);
  insert into public.operacoes_offline_aplicadas (empresa_id, operacao_id, recurso, registro_id, conteudo_hash,
                                                  resultado)
  values (v_empresa, p_operacao_id, 'DESPESA', v_ids[1], v_hash, v_resultado)
  on conflict (empresa_id, operacao_id) do update
    set conteudo_hash = excluded.conteudo_hash, resultado = excluded.resultado, atualizada_em = now();
  return v_resultado;
end
$$;

-- Adds one payment to an expense under its row lock; the answer is the stored expense. The expense takes the
-- payment's account ("Nenhuma" clears it); the payment row keeps its own.
create or replace function public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid,
                                                              p_valor numeric, p_data_pagamento date,
                                                              p_conta_id uuid default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('despesas');
  v_despesa public.despesas;
  v_feito public.despesa_pagamentos;
  v_valor numeric := round(coalesce(p_valor, 0), 2);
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

-- Adds one receipt to a receivable under its row lock; the answer is the stored receivable.
create or replace function public.registrar_recebimento_conta_receber(p_conta_receber_id uuid,
                                                                      p_valor_recebido numeric,
                                                                      p_data_recebimento date, p_conta_id uuid,
                                                                      p_operacao_id uuid default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('contas_receber');
  v_conta public.contas_receber;
  v_feito public.conta_receber_recebimentos;
  v_valor numeric := round(coalesce(p_valor_recebido, 0), 2);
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

revoke all on function public.financeiro_moeda_texto(numeric),
  public.salvar_despesa(uuid, jsonb, integer, numeric),
  public.registrar_pagamento_despesa(uuid, uuid, numeric, date, uuid),
  public.registrar_recebimento_conta_receber(uuid, numeric, date, uuid, uuid)
  from public, anon, authenticated, service_role;
grant execute on function public.salvar_despesa(uuid, jsonb, integer, numeric),
  public.registrar_pagamento_despesa(uuid, uuid, numeric, date, uuid),
  public.registrar_recebimento_conta_receber(uuid, numeric, date, uuid, uuid)
  to authenticated, service_role;
