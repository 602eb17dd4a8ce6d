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
revoke all on function public.exigir_valor_finito(numeric, text), public.exigir_data_valida(date, text)
  from public, anon, authenticated, service_role;
grant execute on function public.exigir_valor_finito(numeric, text), public.exigir_data_valida(date, text)
  to authenticated, service_role;

-- The ledger (lancamentos_financeiros) is rebuilt from these tables and is left out: a stored NaN from before
-- would otherwise stop every rebuild of its company.
create trigger agendamentos_valores_validos before insert or update on public.agendamentos
  for each row execute function public.valores_validos('data_agendada', 'data_prevista');
create trigger agendamento_lembretes_valores_validos before insert or update on public.agendamento_lembretes
  for each row execute function public.valores_validos('lembrar_em');
create trigger comissoes_lancadas_valores_validos before insert or update on public.comissoes_lancadas
  for each row execute function public.valores_validos('comissao', 'percentual', 'inicio', 'fim');
create trigger compras_produtos_valores_validos before insert or update on public.compras_produtos
  for each row execute function public.valores_validos('valor_total', 'data_compra', 'data_recebimento',
                                                       'primeiro_vencimento');
create trigger compras_produtos_itens_valores_validos before insert or update on public.compras_produtos_itens
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'valor_total');
create trigger conta_receber_recebimentos_valores_validos before insert or update
  on public.conta_receber_recebimentos
  for each row execute function public.valores_validos('valor', 'data_recebimento');
create trigger contas_valores_validos before insert or update on public.contas
  for each row execute function public.valores_validos('saldo_inicial', 'saldo_atual');
create trigger contas_receber_valores_validos before insert or update on public.contas_receber
  for each row execute function public.valores_validos('valor_total', 'valor_recebido', 'vencimento');
create trigger contrato_agenda_config_valores_validos before insert or update on public.contrato_agenda_config
  for each row execute function public.valores_validos('proxima_visita');
create trigger contratos_valores_validos before insert or update on public.contratos
  for each row execute function public.valores_validos('valor_recorrente', 'percentual_reajuste', 'data_inicio',
                                                       'data_fim', 'proximo_reajuste');
create trigger despesa_pagamentos_valores_validos before insert or update on public.despesa_pagamentos
  for each row execute function public.valores_validos('valor', 'data_pagamento');
create trigger despesas_valores_validos before insert or update on public.despesas
  for each row execute function public.valores_validos('valor_total', 'valor_pago', 'data_despesa', 'vencimento',
                                                       'data_pagamento');
create trigger estoque_movimentos_valores_validos before insert or update on public.estoque_movimentos
  for each row execute function public.valores_validos('quantidade', 'estoque_anterior', 'estoque_posterior');
create trigger formas_pagamento_valores_validos before insert or update on public.formas_pagamento
  for each row execute function public.valores_validos('taxa_percentual', 'taxa_fixa');
create trigger orcamento_itens_valores_validos before insert or update on public.orcamento_itens
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'custo_unitario',
                                                       'valor_total');
create trigger orcamentos_valores_validos before insert or update on public.orcamentos
  for each row execute function public.valores_validos('subtotal', 'desconto_valor', 'valor_total',
                                                       'validade_ate');
create trigger ordem_servico_produtos_valores_validos before insert or update on public.ordem_servico_produtos
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'custo_unitario',
                                                       'valor_total', 'custo_total');
create trigger ordem_servico_servicos_valores_validos before insert or update on public.ordem_servico_servicos
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'valor_total');
create trigger ordens_servico_valores_validos before insert or update on public.ordens_servico
  for each row execute function public.valores_validos('valor_servicos', 'valor_produtos', 'desconto_percentual',
                                                       'desconto_valor', 'valor_final', 'data_abertura',
                                                       'data_execucao', 'data_pagamento');
create trigger ordens_servico_bancada_valores_validos before insert or update on public.ordens_servico_bancada
  for each row execute function public.valores_validos('preco_diagnostico', 'valor_orcamento', 'valor_final',
                                                       'data_recebido', 'data_orcamento_enviado',
                                                       'data_resposta_cliente', 'data_avisado_pronto',
                                                       'data_devolvido', 'data_sem_conserto');
create trigger produtos_valores_validos before insert or update on public.produtos
  for each row execute function public.valores_validos('preco_venda', 'custo', 'estoque_atual', 'estoque_minimo');
create trigger servicos_valores_validos before insert or update on public.servicos
  for each row execute function public.valores_validos('valor_padrao');
create trigger venda_balcao_itens_valores_validos before insert or update on public.venda_balcao_itens
  for each row execute function public.valores_validos('quantidade', 'valor_unitario', 'valor_total');
create trigger vendas_balcao_valores_validos before insert or update on public.vendas_balcao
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
