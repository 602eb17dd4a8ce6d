-- Purchases in stock owe what they did not pay whatever their "Ativo" flag: the goods stay when the flag goes off,
-- so switching one off no longer cancels its unpaid payables, and one saved received while off gets them from its
-- terms. A purchase not in stock (or returned to the supplier) is as before: off cancels, on restores.

-- Each instalment of an owing purchase's terms (active, or in stock; never cancelled) with no live payable (any
-- status but "CANCELADO") gets back the one a switch-off cancelled, else a new one; instalments with money paid stay
-- as they are. Payables are matched to instalments by the number in their description, and nothing is added once
-- the live ones cover the total.
create or replace function public.compras_produtos_restaurar_contas(p_compra_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_compra public.compras_produtos;
  v_rotulo text;
  v_parcela record;
  v_vivas numeric;
  v_cancelada uuid;
begin
  select * into v_compra from public.compras_produtos where id = p_compra_id;
  if not found or v_compra.status = 'CANCELADA'
     or (not v_compra.ativo and not (v_compra.estoque_aplicado and not v_compra.estoque_devolvido)) then
    return;
  end if;
  v_rotulo := 'COMPRA ' || coalesce(v_compra.numero_documento, left(v_compra.id::text, 8));
  for v_parcela in
    select * from public.os_valor_parcelas(v_compra.valor_total, v_compra.quantidade_parcelas) order by numero
  loop
    select coalesce(sum(d.valor_total), 0) into v_vivas
    from public.despesas d where d.compra_id = p_compra_id and d.status <> 'CANCELADO';
    exit when v_vivas >= v_compra.valor_total;
    continue when exists (
      select 1 from public.despesas d
      where d.compra_id = p_compra_id and d.status <> 'CANCELADO'
        and substring(d.descricao from ' - PARCELA ([0-9]{1,4})/[0-9]+$')::integer = v_parcela.numero);
    select d.id into v_cancelada from public.despesas d
    where d.compra_id = p_compra_id and d.status = 'CANCELADO' and d.valor_pago = 0
      and substring(d.descricao from ' - PARCELA ([0-9]{1,4})/[0-9]+$')::integer = v_parcela.numero
    order by d.created_at desc, d.id
    limit 1;
    if found then
      update public.despesas set status = 'PENDENTE' where id = v_cancelada;
    else
      insert into public.despesas (empresa_id, fornecedor_id, compra_id, descricao, categoria, data_despesa,
                                   vencimento, valor_total, valor_pago, status)
      values (v_compra.empresa_id, v_compra.fornecedor_id, v_compra.id,
              v_rotulo || ' - PARCELA ' || v_parcela.numero || '/' || v_compra.quantidade_parcelas, null,
              v_compra.data_compra,
              public.os_adicionar_meses(coalesce(v_compra.primeiro_vencimento, v_compra.data_compra),
                                        v_parcela.numero - 1),
              v_parcela.valor, 0, 'PENDENTE');
    end if;
  end loop;
end
$$;
revoke all on function public.compras_produtos_restaurar_contas(uuid) from public, anon, authenticated, service_role;

-- Switched off while not in stock, or cancelled: its unpaid payables are cancelled (paid ones stay for the finance
-- screens). Switched back on or un-cancelled: they come back.
create or replace function public.compras_produtos_cancelar_contas() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if (not new.ativo and old.ativo and not (new.estoque_aplicado and not new.estoque_devolvido))
     or (new.status = 'CANCELADA' and old.status <> 'CANCELADA') then
    update public.despesas set status = 'CANCELADO'
    where compra_id = new.id and valor_pago = 0 and status = 'PENDENTE';
  elsif new.status <> 'CANCELADA' and (new.ativo <> old.ativo or old.status = 'CANCELADA') then
    perform public.compras_produtos_restaurar_contas(new.id);
  end if;
  return null;
end
$$;
revoke all on function public.compras_produtos_cancelar_contas() from public, anon, authenticated, service_role;

-- Saves a purchase whole, in one transaction: the row (upserted by the id the form made when it opened, so a
-- retry updates the same purchase), its lines unless it is in stock, the receipt into stock at most once, and
-- its payables. Answers the saved row.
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
                        round(coalesce((e->>'valor_unitario')::numeric, 0), 4)
                 from jsonb_array_elements(p_itens) e
                 except all
                 select i.produto_id, i.quantidade, i.valor_unitario
                 from public.compras_produtos_itens i where i.compra_id = v_id)
         or exists (select i.produto_id, i.quantidade, i.valor_unitario
                    from public.compras_produtos_itens i where i.compra_id = v_id
                    except all
                    select nullif(e->>'produto_id', '')::uuid, round((e->>'quantidade')::numeric, 3),
                           round(coalesce((e->>'valor_unitario')::numeric, 0), 4)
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
      if coalesce((v_item->>'quantidade')::numeric, 0) <= 0 or coalesce((v_item->>'valor_unitario')::numeric, 0) < 0 then
        raise exception 'Informe ao menos um produto com quantidade.' using errcode = 'P0001';
      end if;
      insert into public.compras_produtos_itens (compra_id, produto_id, quantidade, valor_unitario, valor_total)
      values (v_id, (v_item->>'produto_id')::uuid, (v_item->>'quantidade')::numeric,
              coalesce((v_item->>'valor_unitario')::numeric, 0),
              round((v_item->>'quantidade')::numeric * coalesce((v_item->>'valor_unitario')::numeric, 0), 2));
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

-- Purchases already in stock and switched off got their unpaid payables cancelled: they owe them again.
do $$
declare
  v_compra uuid;
begin
  for v_compra in
    select c.id from public.compras_produtos c
    where not c.ativo and c.estoque_aplicado and not c.estoque_devolvido and c.status <> 'CANCELADA'
    order by c.id
  loop
    perform public.compras_produtos_restaurar_contas(v_compra);
  end loop;
end
$$;
