-- Funcoes de financeiro. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.financeiro_empresa_com_direito(p_chave text) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  if auth.uid() is null or v_empresa is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if not public.has_permissao(p_chave) then
    raise exception 'Sem permissao para esta operacao.' using errcode = '42501';
  end if;
  return v_empresa;
end
$$;

CREATE FUNCTION public.financeiro_ler_valor(p_valor jsonb, p_campo text) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $_$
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
$_$;

CREATE FUNCTION public.financeiro_moeda_texto(p_valor numeric) RETURNS text
    LANGUAGE sql STABLE
    SET search_path TO ''
    AS $_$
  select 'R$ ' || translate(to_char(p_valor, 'FM999,999,999,990.00'), ',.', '.,')
$_$;

CREATE FUNCTION public.financeiro_pago_ate_o_total() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.financeiro_quantia(p_valor numeric, p_rotulo text) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $_$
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
$_$;

CREATE FUNCTION public.hash_origem(p_origem text) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select encode(sha256(convert_to(coalesce(btrim(p_origem), ''), 'UTF8')), 'hex')
$$;

CREATE FUNCTION public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid, p_tabela text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.lancamentos_calculados(p_empresa_id uuid, p_origem_id uuid DEFAULT NULL::uuid) RETURNS TABLE(tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid, fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric, status text, data_lancamento date)
    LANGUAGE sql STABLE
    AS $$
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

CREATE FUNCTION public.lancamentos_contas_receber_inseridas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  perform pg_advisory_xact_lock_shared(hashtextextended('lancamentos:' || e.empresa_id, 0))
  from (select distinct n.empresa_id from novas n where n.empresa_id is not null order by 1) e;
  delete from public.lancamentos_financeiros l using novas n
  where l.empresa_id = n.empresa_id and l.origem_id = n.id;
  -- A company being deleted takes its sources with it.
  insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao, cliente_id,
                                              fornecedor_id, conta_id, forma_pagamento_id, valor, valor_pago, status,
                                              data_lancamento)
  select c.empresa_id, x.*
  from novas n
  cross join lateral (select * from public.contas_receber c where c.id = n.id and c.empresa_id = n.empresa_id
                      offset 0) c
  cross join lateral public.lancamentos_da_conta_receber(c) x
  where exists (select 1 from public.empresas e where e.id = c.empresa_id);
  return null;
end
$$;

CREATE FUNCTION public.lancamentos_origem_alterada() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric, p_data_pagamento date, p_conta_id uuid DEFAULT NULL::uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.registrar_recebimento_conta_receber(p_conta_receber_id uuid, p_valor_recebido numeric, p_data_recebimento date, p_conta_id uuid, p_operacao_id uuid DEFAULT NULL::uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb, p_quantidade integer DEFAULT 1, p_valor_pago_lido numeric DEFAULT NULL::numeric) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.sync_lancamentos_financeiros_empresa(p_empresa_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
