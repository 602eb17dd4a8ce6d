-- numeric takes 'NaN' (which passes "> 0" and ">= 0") and, where no precision is declared, 'Infinity'; a date
-- column takes year 99999. One stored NaN turns every total of the company into NaN. Every amount, quantity,
-- percentage, balance and business date a write can reach is checked here, with the orders' wording.

-- The arguments are the columns to check. A value the write leaves as it was is not checked again, so rows
-- stored before this check never block an unrelated edit.
create function public.valores_validos() returns trigger
language plpgsql set search_path = '' as $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
  v_coluna text;
  v_texto text;
begin
  foreach v_coluna in array tg_argv loop
    v_texto := v_novo ->> v_coluna;
    continue when v_texto is null or v_texto is not distinct from v_antigo ->> v_coluna;
    -- to_jsonb writes finite numbers as JSON numbers and only these three as text.
    if v_texto in ('NaN', 'Infinity', '-Infinity') then
      raise exception 'Valor invalido em %: %.', v_coluna, v_texto;
    end if;
    if v_texto in ('infinity', '-infinity') or v_texto ~ '^[0-9]{4,}-[0-9]{2}-[0-9]{2}'
       and not v_texto::date between date '2000-01-01' and date '2100-12-31' then
      raise exception 'Data invalida em %: %.', v_coluna, left(v_texto, 40);
    end if;
  end loop;
  return new;
end
$$;
revoke all on function public.valores_validos() from public, anon, authenticated, service_role;

-- For numbers a function reads and never stores (its table's trigger checks the rest).
create function public.exigir_valor_finito(p_valor numeric, p_campo text) returns void
language plpgsql immutable set search_path = '' as $$
begin
  if p_valor = 'NaN' or p_valor = 'Infinity' or p_valor = '-Infinity' then
    raise exception 'Valor invalido em %: %.', p_campo, p_valor;
  end if;
end
$$;

create function public.exigir_data_valida(p_data date, p_campo text) returns void
language plpgsql immutable set search_path = '' as $$
begin
  if p_data is not null and not p_data between date '2000-01-01' and date '2100-12-31' then
    raise exception 'Data invalida em %: %.', p_campo, p_data;
  end if;
end
$$;
-- Called by functions that run as their owner only.
revoke all on function public.exigir_valor_finito(numeric, text), public.exigir_data_valida(date, text)
  from public, anon, authenticated, service_role;

-- "_0_": before the tables' other triggers, so a value is judged as it was sent (the workbench order's insert
-- trigger, for one, would drop its amounts silently). The ledger (lancamentos_financeiros) is rebuilt from these
-- tables and is left out: a stored NaN from before would otherwise stop every rebuild of its company.
create trigger agendamentos_0_valores_validos before insert or update on public.agendamentos
  for each row execute function public.valores_validos('data_agendada', 'data_prevista');
create trigger agendamento_lembretes_0_valores_validos before insert or update on public.agendamento_lembretes
  for each row execute function public.valores_validos('lembrar_em');
create trigger comissoes_lancadas_0_valores_validos before insert or update on public.comissoes_lancadas
  for each row execute function public.valores_validos('comissao', 'percentual', 'inicio', 'fim');
create trigger compras_produtos_0_valores_validos before insert or update on public.compras_produtos
  for each row execute function public.valores_validos('valor_total', 'data_compra', 'data_recebimento',
                                                       'primeiro_vencimento');
create trigger compras_produtos_itens_0_valores_validos before insert or update on public.compras_produtos_itens
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'valor_total');
create trigger conta_receber_recebimentos_0_valores_validos before insert or update
  on public.conta_receber_recebimentos
  for each row execute function public.valores_validos('valor', 'data_recebimento');
create trigger contas_0_valores_validos before insert or update on public.contas
  for each row execute function public.valores_validos('saldo_inicial', 'saldo_atual');
create trigger contas_receber_0_valores_validos before insert or update on public.contas_receber
  for each row execute function public.valores_validos('valor_total', 'valor_recebido', 'vencimento');
create trigger contrato_agenda_config_0_valores_validos before insert or update on public.contrato_agenda_config
  for each row execute function public.valores_validos('proxima_visita');
create trigger contratos_0_valores_validos before insert or update on public.contratos
  for each row execute function public.valores_validos('valor_recorrente', 'percentual_reajuste', 'data_inicio',
                                                       'data_fim', 'proximo_reajuste');
create trigger despesa_pagamentos_0_valores_validos before insert or update on public.despesa_pagamentos
  for each row execute function public.valores_validos('valor', 'data_pagamento');
create trigger despesas_0_valores_validos before insert or update on public.despesas
  for each row execute function public.valores_validos('valor_total', 'valor_pago', 'data_despesa', 'vencimento',
                                                       'data_pagamento');
create trigger estoque_movimentos_0_valores_validos before insert or update on public.estoque_movimentos
  for each row execute function public.valores_validos('quantidade', 'estoque_anterior', 'estoque_posterior');
create trigger formas_pagamento_0_valores_validos before insert or update on public.formas_pagamento
  for each row execute function public.valores_validos('taxa_percentual', 'taxa_fixa');
create trigger orcamento_itens_0_valores_validos before insert or update on public.orcamento_itens
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'custo_unitario',
                                                       'valor_total');
create trigger orcamentos_0_valores_validos before insert or update on public.orcamentos
  for each row execute function public.valores_validos('subtotal', 'desconto_valor', 'valor_total',
                                                       'validade_ate');
create trigger ordem_servico_produtos_0_valores_validos before insert or update on public.ordem_servico_produtos
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'custo_unitario',
                                                       'valor_total', 'custo_total');
create trigger ordem_servico_servicos_0_valores_validos before insert or update on public.ordem_servico_servicos
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'valor_total');
create trigger ordens_servico_0_valores_validos before insert or update on public.ordens_servico
  for each row execute function public.valores_validos('valor_servicos', 'valor_produtos', 'desconto_percentual',
                                                       'desconto_valor', 'valor_final', 'data_abertura',
                                                       'data_execucao', 'data_pagamento');
create trigger ordens_servico_bancada_0_valores_validos before insert or update on public.ordens_servico_bancada
  for each row execute function public.valores_validos('preco_diagnostico', 'valor_orcamento', 'valor_final',
                                                       'data_recebido', 'data_orcamento_enviado',
                                                       'data_resposta_cliente', 'data_avisado_pronto',
                                                       'data_devolvido', 'data_sem_conserto');
create trigger produtos_0_valores_validos before insert or update on public.produtos
  for each row execute function public.valores_validos('preco_venda', 'custo', 'estoque_atual', 'estoque_minimo');
create trigger servicos_0_valores_validos before insert or update on public.servicos
  for each row execute function public.valores_validos('valor_padrao');
create trigger venda_balcao_itens_0_valores_validos before insert or update on public.venda_balcao_itens
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'valor_total');
create trigger vendas_balcao_0_valores_validos before insert or update on public.vendas_balcao
  for each row execute function public.valores_validos('valor_total', 'data_venda');

-- The new balance is stored, but an infinite one would fail as "numeric field overflow"; a NaN one reads as an
-- entry (NaN >= any balance).
create or replace function public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_atual numeric;
begin
  if v_empresa is null or not public.has_permissao('estoque') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  perform public.exigir_valor_finito(p_novo_saldo, 'novo_saldo');
  if p_novo_saldo is null or p_novo_saldo < 0 then
    raise exception 'Saldo invalido.' using errcode = '22023';
  end if;
  if p_motivo is null or btrim(p_motivo) = '' then
    raise exception 'Informe o motivo.' using errcode = '22023';
  end if;
  select p.estoque_atual into v_atual from public.produtos p
  where p.id = p_produto_id and p.empresa_id = v_empresa for update;
  if not found then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  perform public.estoque_movimentar(v_empresa, p_produto_id, p_novo_saldo - v_atual,
    case when p_novo_saldo >= v_atual then 'ENTRADA_AJUSTE' else 'SAIDA_AJUSTE' end, 'AJUSTE', null,
    'AJUSTE: ' || btrim(p_motivo));
end
$$;
revoke all on function public.ajustar_estoque(uuid, numeric, text) from public, anon, authenticated, service_role;
grant execute on function public.ajustar_estoque(uuid, numeric, text) to authenticated, service_role;

-- Both the calculation (which stores nothing) and the booking check their input here.
create or replace function public.comissao_verificar(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date,
                                                     p_fim date, p_base text, p_percentual numeric) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.empresa_com_permissao(p_empresa_id, 'comissoes');
begin
  if p_funcionario_id is null then
    raise exception 'Selecione o funcionário.';
  end if;
  if not exists (select 1 from public.empresa_usuarios u where u.id = p_funcionario_id and u.empresa_id = v_empresa) then
    raise exception 'Funcionario nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if p_inicio is null or p_fim is null then
    raise exception 'Informe o periodo.';
  end if;
  perform public.exigir_data_valida(p_inicio, 'inicio');
  perform public.exigir_data_valida(p_fim, 'fim');
  if p_inicio > p_fim then
    raise exception 'O inicio do periodo e posterior ao fim.';
  end if;
  if p_base is null or p_base not in ('TOTAL', 'SERVICOS') then
    raise exception 'Base de calculo invalida.';
  end if;
  perform public.exigir_valor_finito(p_percentual, 'percentual');
  if p_percentual is null or p_percentual <= 0 then
    raise exception 'Informe o percentual de comissão.';
  end if;
  return v_empresa;
end
$$;
revoke all on function public.comissao_verificar(uuid, uuid, date, date, text, numeric)
  from public, anon, authenticated, service_role;

-- The amount paid the form loaded is only compared (NaN differs from everything and read as "changed elsewhere").
create or replace function public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb, p_quantidade integer default 1,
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

revoke all on function public.salvar_despesa(uuid, jsonb, integer, numeric) from public, anon, authenticated, service_role;
grant execute on function public.salvar_despesa(uuid, jsonb, integer, numeric) to authenticated, service_role;
