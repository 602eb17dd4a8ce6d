-- A purchase received and a stock count locked their products for update, a lock that also waits for every
-- transaction holding a reference to the product: two purchases of the same products, each having written its
-- lines (which reference the products) before locking them, waited for each other and one failed with a
-- deadlock; a count beside a purchase could do the same. Both only change the product's stock and cost, so they
-- now take the same lock a plain update of those columns takes, which references do not block.

create or replace function public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
  where p.id = p_produto_id and p.empresa_id = v_empresa for no key update;
  if not found then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  perform public.estoque_movimentar(v_empresa, p_produto_id, p_novo_saldo - v_atual,
    case when p_novo_saldo >= v_atual then 'ENTRADA_AJUSTE' else 'SAIDA_AJUSTE' end, 'AJUSTE', null,
    'AJUSTE: ' || btrim(p_motivo));
end
$$;

create or replace function public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
      from public.produtos p where p.id = v_linha.produto_id and p.empresa_id = v_empresa for no key update;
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

revoke all on function public.ajustar_estoque(uuid, numeric, text) from public, anon, authenticated, service_role;
grant execute on function public.ajustar_estoque(uuid, numeric, text) to authenticated, service_role;
revoke all on function public.salvar_compra_produtos(jsonb, jsonb) from public, anon, authenticated, service_role;
grant execute on function public.salvar_compra_produtos(jsonb, jsonb) to authenticated, service_role;
