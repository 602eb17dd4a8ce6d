-- One rule for every document with lines: the unit price rounded to cents, the quantity to thousandths, each line
-- round(quantity * unit price, 2), the total their sum. Orders kept the unit price to four decimals and purchases
-- stored it as sent, so a price sent with more decimals than the screens allow was stored (and summed) otherwise
-- than the screens show it. Costs keep their four decimals.

-- As before, with the unit prices rounded to cents.
create or replace function public.salvar_ordem_servico_interno(
  p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb,
  p_base_updated_at timestamptz)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_servicos jsonb := coalesce(nullif(p_servicos, 'null'::jsonb), '[]'::jsonb);
  v_produtos jsonb := coalesce(nullif(p_produtos, 'null'::jsonb), '[]'::jsonb);
  v_fin jsonb := coalesce(nullif(p_financeiro, 'null'::jsonb), '{}'::jsonb);
  v_hash text;
  v_op public.operacoes_offline_aplicadas;
  v_repetida boolean;
  v_id uuid;
  v_antiga public.ordens_servico;
  v_existe boolean;
  v_status text;
  v_status_inicial text;
  v_segue_concluida boolean;
  v_tipo text;
  v_cliente uuid;
  v_tecnico uuid;
  v_agendamento uuid;
  v_forma uuid;
  v_conta uuid;
  v_duplicado uuid;
  v_data_pagamento date;
  v_desc_pct numeric;
  v_desc_valor numeric;
  v_ativo boolean;
  v_linha jsonb;
  v_item uuid;
  v_nome text;
  v_qtd numeric;
  v_unit numeric;
  v_custo numeric;
  v_linhas_s jsonb := '[]'::jsonb;
  v_linhas_p jsonb := '[]'::jsonb;
  v_valor_servicos numeric := 0;
  v_valor_produtos numeric := 0;
  v_bruto numeric;
  v_final numeric;
  v_parcelas numeric;
  v_primeiro date;
  v_resultado jsonb;
begin
  if p_empresa_id is null then
    raise exception 'Empresa nao identificada.' using errcode = '42501';
  end if;
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if p_ordem is null or jsonb_typeof(p_ordem) <> 'object' then
    raise exception 'Dados da OS invalidos.';
  end if;
  if jsonb_typeof(v_servicos) <> 'array' or jsonb_typeof(v_produtos) <> 'array' then
    raise exception 'Itens da OS invalidos.';
  end if;
  if jsonb_typeof(v_fin) <> 'object' then
    raise exception 'Dados financeiros da OS invalidos.';
  end if;

  -- Two sends of one operation wait for each other here.
  perform pg_advisory_xact_lock(hashtextextended('operacao:' || p_empresa_id || ':' || p_operacao_id, 0));
  v_hash := md5(jsonb_build_array(p_ordem - '_offline_pending' - '_offline_operation_id' - '_offline_queue_id',
                                  v_servicos, v_produtos, v_fin)::text);
  select * into v_op from public.operacoes_offline_aplicadas
  where empresa_id = p_empresa_id and operacao_id = p_operacao_id;
  v_repetida := found;
  if v_repetida and v_op.recurso <> 'ORDEM_SERVICO' then
    raise exception 'Operacao ja aplicada a outro registro.';
  end if;
  if v_repetida and v_op.conteudo_hash = v_hash then
    return v_op.resultado;
  end if;

  v_id := coalesce(public.os_ler_uuid(p_ordem -> 'id', 'id'), v_op.registro_id, gen_random_uuid());
  -- An id another company's order holds is answered as an unknown one: a new order, under an id of its own.
  if exists (select 1 from public.ordens_servico o where o.id = v_id and o.empresa_id <> p_empresa_id) then
    v_id := coalesce(v_op.registro_id, gen_random_uuid());
  end if;
  if v_repetida and v_op.registro_id is distinct from v_id then
    raise exception 'Operacao ja aplicada a outra OS.';
  end if;
  select * into v_antiga from public.ordens_servico where id = v_id and empresa_id = p_empresa_id for update;
  v_existe := found;
  -- An edit made on a device from an older copy; a resend of this same operation is no conflict with the
  -- result its own first application left.
  if v_existe and p_base_updated_at is not null and v_antiga.updated_at <> p_base_updated_at
     and not (v_repetida and (v_op.resultado ->> 'updated_at')::timestamptz = v_antiga.updated_at) then
    raise exception 'Esta OS foi alterada por outra pessoa depois de aberta neste aparelho. Abra a OS novamente e salve as alteracoes.'
      using errcode = 'PT409';
  end if;

  v_status := upper(coalesce(nullif(btrim(p_ordem ->> 'status'), ''), 'ABERTA'));
  if v_status not in ('ABERTA', 'EM_ANDAMENTO', 'CONCLUIDA', 'CANCELADA') then
    raise exception 'Status de OS invalido: %.', left(v_status, 40);
  end if;
  v_tipo := upper(nullif(btrim(p_ordem ->> 'tipo_recebimento'), ''));
  if v_tipo not in ('A_VISTA', 'A_PRAZO') then
    raise exception 'Tipo de recebimento invalido: %.', left(v_tipo, 40);
  end if;

  v_cliente := public.os_ler_uuid(p_ordem -> 'cliente_id', 'cliente_id');
  v_tecnico := public.os_ler_uuid(p_ordem -> 'tecnico_id', 'tecnico_id');
  v_agendamento := public.os_ler_uuid(p_ordem -> 'agendamento_id', 'agendamento_id');
  v_forma := public.os_ler_uuid(p_ordem -> 'forma_pagamento_id', 'forma_pagamento_id');
  v_conta := public.os_ler_uuid(p_ordem -> 'conta_id', 'conta_id');
  v_duplicado := public.os_ler_uuid(p_ordem -> 'duplicado_de_id', 'duplicado_de_id');
  if v_cliente is not null
     and not exists (select 1 from public.clientes c where c.id = v_cliente and c.empresa_id = p_empresa_id) then
    raise exception 'Cliente nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if v_tecnico is not null
     and not exists (select 1 from public.empresa_usuarios u where u.id = v_tecnico and u.empresa_id = p_empresa_id) then
    raise exception 'Tecnico nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if v_agendamento is not null
     and not exists (select 1 from public.agendamentos a where a.id = v_agendamento and a.empresa_id = p_empresa_id) then
    raise exception 'Agendamento nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if v_forma is not null
     and not exists (select 1 from public.formas_pagamento f where f.id = v_forma and f.empresa_id = p_empresa_id) then
    raise exception 'Forma de pagamento nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  if v_conta is not null
     and not exists (select 1 from public.contas c where c.id = v_conta and c.empresa_id = p_empresa_id) then
    raise exception 'Conta nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  if v_duplicado is not null and (v_duplicado = v_id or not exists (
       select 1 from public.ordens_servico o where o.id = v_duplicado and o.empresa_id = p_empresa_id)) then
    raise exception 'OS de origem da copia nao encontrada nesta empresa.' using errcode = '42501';
  end if;

  v_desc_pct := coalesce(public.os_ler_numero(p_ordem -> 'desconto_percentual', 'desconto percentual'), 0);
  v_desc_valor := round(coalesce(public.os_ler_numero(p_ordem -> 'desconto_valor', 'desconto em valor'), 0), 2);
  if v_desc_pct < 0 or v_desc_pct > 100 then
    raise exception 'O desconto percentual deve estar entre 0 e 100.';
  end if;
  if v_desc_valor < 0 then
    raise exception 'O desconto em valor nao pode ser negativo.';
  end if;
  v_ativo := case jsonb_typeof(p_ordem -> 'ativo') when 'boolean' then (p_ordem ->> 'ativo')::boolean
                                                    when 'null' then true else null end;
  if v_ativo is null and p_ordem ? 'ativo' then
    raise exception 'Valor invalido em ativo.';
  end if;
  v_ativo := coalesce(v_ativo, true);
  v_data_pagamento := public.os_ler_data(p_ordem -> 'data_pagamento', 'data de pagamento');
  if v_data_pagamento is null and v_tipo = 'A_VISTA' then
    v_data_pagamento := public.hoje_local();
  end if;

  for v_linha in select value from jsonb_array_elements(v_servicos) loop
    if jsonb_typeof(v_linha) <> 'object' then
      raise exception 'Item de servico invalido.';
    end if;
    v_item := public.os_ler_uuid(v_linha -> 'servico_id', 'servico_id');
    select s.nome into v_nome from public.servicos s where s.id = v_item and s.empresa_id = p_empresa_id;
    if not found then
      raise exception 'Servico nao encontrado nesta empresa.' using errcode = '42501';
    end if;
    v_qtd := round(public.os_ler_numero(v_linha -> 'quantidade', 'quantidade do servico'), 3);
    v_unit := round(public.os_ler_numero(v_linha -> 'valor_unitario', 'valor unitario do servico'), 2);
    if v_qtd is null or v_qtd <= 0 then
      raise exception 'A quantidade de cada servico deve ser maior que zero.';
    end if;
    if v_unit is null or v_unit < 0 then
      raise exception 'O valor unitario de cada servico deve ser zero ou maior.';
    end if;
    v_valor_servicos := v_valor_servicos + round(v_qtd * v_unit, 2);
    v_linhas_s := v_linhas_s || jsonb_build_object(
      'empresa_id', p_empresa_id, 'ordem_servico_id', v_id, 'servico_id', v_item,
      'descricao', coalesce(nullif(btrim(v_linha ->> 'descricao'), ''), nullif(btrim(v_nome), ''), 'Servico'),
      'quantidade', v_qtd, 'valor_unitario', v_unit, 'valor_total', round(v_qtd * v_unit, 2),
      'observacao', nullif(btrim(v_linha ->> 'observacao'), ''));
  end loop;

  for v_linha in select value from jsonb_array_elements(v_produtos) loop
    if jsonb_typeof(v_linha) <> 'object' then
      raise exception 'Item de produto invalido.';
    end if;
    v_item := public.os_ler_uuid(v_linha -> 'produto_id', 'produto_id');
    select p.nome into v_nome from public.produtos p where p.id = v_item and p.empresa_id = p_empresa_id;
    if not found then
      raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
    end if;
    v_qtd := round(public.os_ler_numero(v_linha -> 'quantidade', 'quantidade do produto'), 3);
    v_unit := round(public.os_ler_numero(v_linha -> 'valor_unitario', 'valor unitario do produto'), 2);
    v_custo := round(coalesce(public.os_ler_numero(v_linha -> 'custo_unitario', 'custo unitario do produto'), 0), 4);
    if v_qtd is null or v_qtd <= 0 then
      raise exception 'A quantidade de cada produto deve ser maior que zero.';
    end if;
    if v_unit is null or v_unit < 0 then
      raise exception 'O valor unitario de cada produto deve ser zero ou maior.';
    end if;
    if v_custo < 0 then
      raise exception 'O custo unitario de cada produto deve ser zero ou maior.';
    end if;
    v_valor_produtos := v_valor_produtos + round(v_qtd * v_unit, 2);
    v_linhas_p := v_linhas_p || jsonb_build_object(
      'empresa_id', p_empresa_id, 'ordem_servico_id', v_id, 'produto_id', v_item,
      'descricao', coalesce(nullif(btrim(v_linha ->> 'descricao'), ''), nullif(btrim(v_nome), ''), 'Produto'),
      'quantidade', v_qtd, 'valor_unitario', v_unit, 'valor_total', round(v_qtd * v_unit, 2),
      'custo_unitario', v_custo, 'custo_total', round(v_qtd * v_custo, 2),
      'observacao', nullif(btrim(v_linha ->> 'observacao'), ''));
  end loop;

  v_bruto := v_valor_servicos + v_valor_produtos;
  v_final := greatest(round(v_bruto - v_bruto * v_desc_pct / 100 - v_desc_valor, 2), 0);

  -- An order being concluded is written as open first and concluded at the end, so the status trigger takes
  -- its lines out. One that stays concluded keeps its status: only the difference between what its movements
  -- took and its new lines moves, so a save that changes nothing writes no movement.
  v_segue_concluida := v_existe and v_antiga.status = 'CONCLUIDA' and v_status = 'CONCLUIDA';
  v_status_inicial := case when v_status = 'CONCLUIDA' and not v_segue_concluida then 'ABERTA' else v_status end;
  if v_existe then
    update public.ordens_servico set
      cliente_id = v_cliente, tecnico_id = v_tecnico, agendamento_id = v_agendamento,
      forma_pagamento_id = v_forma, conta_id = v_conta, status = v_status_inicial, tipo_recebimento = v_tipo,
      data_abertura = public.os_ler_data(p_ordem -> 'data_abertura', 'data de abertura'),
      data_execucao = public.os_ler_data(p_ordem -> 'data_execucao', 'data de execucao'),
      data_pagamento = v_data_pagamento,
      equipamento = nullif(btrim(p_ordem ->> 'equipamento'), ''),
      marca = nullif(btrim(p_ordem ->> 'marca'), ''),
      modelo = nullif(btrim(p_ordem ->> 'modelo'), ''),
      numero_serie = nullif(btrim(p_ordem ->> 'numero_serie'), ''),
      defeito_relatado = nullif(btrim(p_ordem ->> 'defeito_relatado'), ''),
      diagnostico = nullif(btrim(p_ordem ->> 'diagnostico'), ''),
      solucao = nullif(btrim(p_ordem ->> 'solucao'), ''),
      observacao_interna = nullif(btrim(p_ordem ->> 'observacao_interna'), ''),
      observacao_cliente = nullif(btrim(p_ordem ->> 'observacao_cliente'), ''),
      valor_servicos = v_valor_servicos, valor_produtos = v_valor_produtos,
      desconto_percentual = v_desc_pct, desconto_valor = v_desc_valor, valor_final = v_final,
      duplicado_de_id = v_duplicado, ativo = v_ativo
    where id = v_id;
    delete from public.ordem_servico_servicos where ordem_servico_id = v_id;
    delete from public.ordem_servico_produtos where ordem_servico_id = v_id;
  else
    insert into public.ordens_servico (
      id, empresa_id, numero_os, cliente_id, tecnico_id, agendamento_id, forma_pagamento_id, conta_id, status,
      tipo_recebimento, data_abertura, data_execucao, data_pagamento, equipamento, marca, modelo, numero_serie,
      defeito_relatado, diagnostico, solucao, observacao_interna, observacao_cliente, valor_servicos,
      valor_produtos, desconto_percentual, desconto_valor, valor_final, duplicado_de_id, ativo)
    values (
      v_id, p_empresa_id, 0, v_cliente, v_tecnico, v_agendamento, v_forma, v_conta, v_status_inicial, v_tipo,
      public.os_ler_data(p_ordem -> 'data_abertura', 'data de abertura'),
      public.os_ler_data(p_ordem -> 'data_execucao', 'data de execucao'),
      v_data_pagamento,
      nullif(btrim(p_ordem ->> 'equipamento'), ''), nullif(btrim(p_ordem ->> 'marca'), ''),
      nullif(btrim(p_ordem ->> 'modelo'), ''), nullif(btrim(p_ordem ->> 'numero_serie'), ''),
      nullif(btrim(p_ordem ->> 'defeito_relatado'), ''), nullif(btrim(p_ordem ->> 'diagnostico'), ''),
      nullif(btrim(p_ordem ->> 'solucao'), ''), nullif(btrim(p_ordem ->> 'observacao_interna'), ''),
      nullif(btrim(p_ordem ->> 'observacao_cliente'), ''), v_valor_servicos, v_valor_produtos, v_desc_pct,
      v_desc_valor, v_final, v_duplicado, v_ativo);
  end if;

  insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao, quantidade,
                                             valor_unitario, valor_total, observacao)
  select empresa_id, ordem_servico_id, servico_id, descricao, quantidade, valor_unitario, valor_total, observacao
  from jsonb_populate_recordset(null::public.ordem_servico_servicos, v_linhas_s);
  insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                             valor_unitario, valor_total, custo_unitario, custo_total, observacao)
  select empresa_id, ordem_servico_id, produto_id, descricao, quantidade, valor_unitario, valor_total,
         custo_unitario, custo_total, observacao
  from jsonb_populate_recordset(null::public.ordem_servico_produtos, v_linhas_p);

  if v_segue_concluida then
    perform public.os_ajustar_estoque(v_id);
  elsif v_status = 'CONCLUIDA' then
    update public.ordens_servico set status = 'CONCLUIDA' where id = v_id;
  end if;

  if v_tipo = 'A_PRAZO' and v_status <> 'CANCELADA' and v_final > 0 then
    if v_cliente is null then
      raise exception 'Informe o cliente para gerar o contas a receber.';
    end if;
    v_primeiro := public.os_ler_data(v_fin -> 'primeiro_vencimento', 'primeiro vencimento');
    if v_primeiro is null then
      raise exception 'Informe o primeiro vencimento das parcelas.';
    end if;
    v_parcelas := coalesce(public.os_ler_numero(v_fin -> 'parcelas', 'parcelas'), 1);
    if v_parcelas <> trunc(v_parcelas) or v_parcelas < 1 or v_parcelas > 120 then
      raise exception 'O numero de parcelas deve estar entre 1 e 120.';
    end if;
    perform public.os_gerar_parcelas(v_id, v_parcelas::integer, v_primeiro);
  else
    perform public.sync_financeiro_ordem_servico_interno(v_id);
  end if;

  select to_jsonb(o) into v_resultado from public.ordens_servico o where o.id = v_id;
  insert into public.operacoes_offline_aplicadas as a (empresa_id, operacao_id, recurso, registro_id,
                                                       conteudo_hash, resultado)
  values (p_empresa_id, p_operacao_id, 'ORDEM_SERVICO', v_id, v_hash, v_resultado)
  on conflict (empresa_id, operacao_id) do update
    set conteudo_hash = excluded.conteudo_hash, resultado = excluded.resultado, atualizada_em = now();
  return v_resultado;
end
$$;
revoke all on function public.salvar_ordem_servico_interno(uuid, uuid, jsonb, jsonb, jsonb, jsonb, timestamptz)
  from public, anon, authenticated, service_role;
grant execute on function public.salvar_ordem_servico_interno(uuid, uuid, jsonb, jsonb, jsonb, jsonb, timestamptz)
  to service_role;

-- As before, with each line's quantity and unit price rounded as stored before the line's total is taken. A
-- purchase in stock compares its lines by the price in cents, so one stored earlier with more decimals can still
-- be saved again unchanged.
create or replace function public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_id uuid;
  v_atual public.compras_produtos;
  v_nova boolean := false;
  v_fornecedor uuid;
  v_status text;
  v_tipo text;
  v_parcelas integer;
  v_data_compra date;
  v_data_recebimento date;
  v_primeiro date;
  v_total numeric(14, 2);
  v_paga boolean;
  v_item jsonb;
  v_linha record;
  v_produto record;
  v_custo numeric;
  v_qtd numeric;
  v_unit numeric;
begin
  if v_empresa is null or not public.has_permissao('compras_produtos') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if jsonb_typeof(p_compra) is distinct from 'object' or jsonb_typeof(p_itens) is distinct from 'array' then
    raise exception 'Dados da compra invalidos.' using errcode = 'P0001';
  end if;
  v_id := coalesce(nullif(p_compra->>'id', '')::uuid, gen_random_uuid());
  v_fornecedor := nullif(p_compra->>'fornecedor_id', '')::uuid;
  v_status := coalesce(nullif(p_compra->>'status', ''), 'PENDENTE');
  v_tipo := coalesce(nullif(p_compra->>'tipo_pagamento', ''), 'A_VISTA');
  v_data_compra := nullif(p_compra->>'data_compra', '')::date;
  v_data_recebimento := nullif(p_compra->>'data_recebimento', '')::date;
  if v_fornecedor is null or not exists (select 1 from public.fornecedores f
                                         where f.id = v_fornecedor and f.empresa_id = v_empresa) then
    raise exception 'Selecione o fornecedor.' using errcode = 'P0001';
  end if;
  if v_status not in ('PENDENTE', 'RECEBIDA', 'CANCELADA') or v_tipo not in ('A_VISTA', 'FATURADA') then
    raise exception 'Status ou pagamento invalido.' using errcode = 'P0001';
  end if;
  if v_data_compra is null then
    raise exception 'Informe a data da compra.' using errcode = 'P0001';
  end if;
  -- Cash: one payable due on the purchase date.
  if v_tipo = 'A_VISTA' then
    v_parcelas := 1;
    v_primeiro := v_data_compra;
  else
    v_parcelas := (p_compra->>'quantidade_parcelas')::integer;
    v_primeiro := coalesce(nullif(p_compra->>'primeiro_vencimento', '')::date, v_data_compra);
    if v_parcelas is null or v_parcelas not between 1 and 60 then
      raise exception 'Parcelas: use 1 a 60.' using errcode = 'P0001';
    end if;
  end if;
  if v_status = 'RECEBIDA' and v_data_recebimento is null then
    v_data_recebimento := public.hoje_local();
  end if;

  select * into v_atual from public.compras_produtos where id = v_id for update;
  if not found then
    v_nova := true;
    insert into public.compras_produtos (id, empresa_id, fornecedor_id, data_compra)
    values (v_id, v_empresa, v_fornecedor, v_data_compra)
    on conflict (id) do nothing;
    select * into v_atual from public.compras_produtos where id = v_id for update;
  end if;
  if v_atual.empresa_id is distinct from v_empresa then
    raise exception 'Compra nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  if v_atual.estoque_devolvido then
    raise exception 'Compra devolvida ao fornecedor nao pode ser alterada.' using errcode = 'P0001';
  end if;
  if v_atual.estoque_aplicado and v_status <> 'RECEBIDA' then
    raise exception 'Esta compra ja entrou no estoque e deve permanecer recebida.' using errcode = 'P0001';
  end if;

  if v_atual.estoque_aplicado then
    -- Lines sent again must be the stored ones: a resend edited after its first answer was lost would otherwise
    -- be answered as saved while its lines stay as they were.
    if jsonb_array_length(p_itens) > 0 and (
         exists (select nullif(e->>'produto_id', '')::uuid, round((e->>'quantidade')::numeric, 3),
                        round(coalesce((e->>'valor_unitario')::numeric, 0), 2)
                 from jsonb_array_elements(p_itens) e
                 except all
                 select i.produto_id, i.quantidade, round(i.valor_unitario, 2)
                 from public.compras_produtos_itens i where i.compra_id = v_id)
         or exists (select i.produto_id, i.quantidade, round(i.valor_unitario, 2)
                    from public.compras_produtos_itens i where i.compra_id = v_id
                    except all
                    select nullif(e->>'produto_id', '')::uuid, round((e->>'quantidade')::numeric, 3),
                           round(coalesce((e->>'valor_unitario')::numeric, 0), 2)
                    from jsonb_array_elements(p_itens) e)) then
      raise exception 'Esta compra ja entrou no estoque: os produtos, quantidades e valores nao podem ser alterados.'
        using errcode = 'P0001';
    end if;
    v_total := v_atual.valor_total;
  else
    if jsonb_array_length(p_itens) = 0 then
      raise exception 'Informe ao menos um produto com quantidade.' using errcode = 'P0001';
    end if;
    delete from public.compras_produtos_itens where compra_id = v_id;
    for v_item in select value from jsonb_array_elements(p_itens) loop
      if not exists (select 1 from public.produtos p
                     where p.id = nullif(v_item->>'produto_id', '')::uuid and p.empresa_id = v_empresa) then
        raise exception 'Produto da compra nao encontrado nesta empresa.' using errcode = '42501';
      end if;
      perform public.exigir_valor_finito((v_item->>'quantidade')::numeric, 'quantidade');
      perform public.exigir_valor_finito((v_item->>'valor_unitario')::numeric, 'valor_unitario');
      v_qtd := round(coalesce((v_item->>'quantidade')::numeric, 0), 3);
      v_unit := round(coalesce((v_item->>'valor_unitario')::numeric, 0), 2);
      if v_qtd <= 0 or v_unit < 0 then
        raise exception 'Informe ao menos um produto com quantidade.' using errcode = 'P0001';
      end if;
      insert into public.compras_produtos_itens (compra_id, produto_id, quantidade, valor_unitario, valor_total)
      values (v_id, (v_item->>'produto_id')::uuid, v_qtd, v_unit, round(v_qtd * v_unit, 2));
    end loop;
    select coalesce(sum(i.valor_total), 0) into v_total from public.compras_produtos_itens i where i.compra_id = v_id;
  end if;

  -- A paid instalment freezes the amounts and terms: the finance screens settle any change.
  v_paga := exists (select 1 from public.despesas d
                    where d.compra_id = v_id and (d.valor_pago > 0 or d.status in ('PAGO', 'PARCIAL')));
  if v_paga and not v_nova and (v_total <> v_atual.valor_total or v_tipo <> v_atual.tipo_pagamento
      or v_parcelas <> v_atual.quantidade_parcelas or v_primeiro is distinct from v_atual.primeiro_vencimento
      or v_data_compra <> v_atual.data_compra or v_fornecedor <> v_atual.fornecedor_id) then
    raise exception 'Compra com parcela paga: ajuste os pagamentos no financeiro.' using errcode = 'P0001';
  end if;

  update public.compras_produtos set
    fornecedor_id = v_fornecedor,
    numero_documento = nullif(btrim(p_compra->>'numero_documento'), ''),
    data_compra = v_data_compra,
    data_recebimento = v_data_recebimento,
    status = v_status,
    valor_total = v_total,
    tipo_pagamento = v_tipo,
    quantidade_parcelas = v_parcelas,
    primeiro_vencimento = v_primeiro,
    observacao = nullif(btrim(p_compra->>'observacao'), ''),
    ativo = coalesce((p_compra->>'ativo')::boolean, true)
  where id = v_id
  returning * into v_atual;

  -- Received once: products locked in id order; cost is the average of what is on hand and what came in,
  -- or what came in when nothing (or less than nothing) is on hand.
  if v_status = 'RECEBIDA' and not v_atual.estoque_aplicado then
    for v_linha in
      select i.produto_id, sum(i.quantidade) as quantidade, sum(i.quantidade * i.valor_unitario) as valor
      from public.compras_produtos_itens i where i.compra_id = v_id
      group by i.produto_id order by i.produto_id
    loop
      select p.estoque_atual, p.custo into v_produto
      from public.produtos p where p.id = v_linha.produto_id and p.empresa_id = v_empresa for update;
      if v_produto.estoque_atual <= 0 then
        v_custo := v_linha.valor / v_linha.quantidade;
      else
        v_custo := (v_produto.estoque_atual * v_produto.custo + v_linha.valor)
                   / (v_produto.estoque_atual + v_linha.quantidade);
      end if;
      perform public.estoque_movimentar(v_empresa, v_linha.produto_id, v_linha.quantidade, 'ENTRADA_COMPRA',
        'COMPRA_PRODUTOS', v_id,
        'COMPRA ' || coalesce(v_atual.numero_documento, left(v_id::text, 8)));
      update public.produtos set custo = round(v_custo, 4) where id = v_linha.produto_id;
    end loop;
    update public.compras_produtos set estoque_aplicado = true where id = v_id returning * into v_atual;
  end if;

  -- Payables: nothing paid, the unpaid ones are made again from the terms; with a paid one, the instalments left
  -- without a payable get one back. None for a cancelled purchase, nor for an inactive one not in stock.
  if not v_paga then
    delete from public.despesas where compra_id = v_id and valor_pago = 0;
  end if;
  perform public.compras_produtos_restaurar_contas(v_id);
  return to_jsonb(v_atual);
end
$$;

revoke all on function public.salvar_compra_produtos(jsonb, jsonb) from public, anon, authenticated, service_role;
grant execute on function public.salvar_compra_produtos(jsonb, jsonb) to authenticated, service_role;
