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
    AS $$
declare
  v numeric := public.os_ler_numero(p_valor, p_campo);
begin
  if v < 0 then
    raise exception 'Valor negativo em %.', p_campo;
  end if;
  return round(coalesce(v, 0), 2);
end
$$;

CREATE FUNCTION public.hash_origem(p_origem text) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select encode(sha256(convert_to(coalesce(btrim(p_origem), ''), 'UTF8')), 'hex')
$$;

CREATE FUNCTION public.lancamentos_atualizar_origem(p_empresa_id uuid, p_origem_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
begin
  if p_empresa_id is null or p_origem_id is null then
    return;
  end if;
  perform pg_advisory_xact_lock_shared(hashtextextended('lancamentos:' || p_empresa_id, 0));
  delete from public.lancamentos_financeiros where empresa_id = p_empresa_id and origem_id = p_origem_id;
  -- A company being deleted takes its sources with it.
  if exists (select 1 from public.empresas e where e.id = p_empresa_id) then
    -- Planned for these two values, so each source is read through its key.
    execute 'insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id,
               descricao, cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor, valor_pago, status,
               data_lancamento)
             select $1, c.* from public.lancamentos_calculados($1, $2) c'
      using p_empresa_id, p_origem_id;
  end if;
end
$_$;

CREATE FUNCTION public.lancamentos_calculados(p_empresa_id uuid, p_origem_id uuid DEFAULT NULL::uuid) RETURNS TABLE(tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid, fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric, status text, data_lancamento date)
    LANGUAGE sql STABLE
    AS $$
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

CREATE FUNCTION public.lancamentos_origem_alterada() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric, p_data_pagamento date, p_conta_id uuid DEFAULT NULL::uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('despesas');
  v_despesa public.despesas;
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
  if exists (select 1 from public.despesa_pagamentos p
             where p.operacao_id = p_operacao_id and p.empresa_id = v_empresa) then
    return to_jsonb(v_despesa);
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
  if p_operacao_id is not null
     and exists (select 1 from public.conta_receber_recebimentos r
                 where r.operacao_id = p_operacao_id and r.empresa_id = v_empresa) then
    return to_jsonb(v_conta);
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
begin
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if p_despesa is null or jsonb_typeof(p_despesa) <> 'object' then
    raise exception 'Dados da despesa invalidos.';
  end if;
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
    return v_op.resultado;
  end if;

  v_id := public.os_ler_uuid(p_despesa -> 'id', 'id');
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
    if p_valor_pago_lido is not null and v_antigo.valor_pago <> round(p_valor_pago_lido, 2) then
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
  values (v_empresa, p_operacao_id, 'DESPESA', v_ids[1], md5(p_despesa::text), v_resultado);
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
