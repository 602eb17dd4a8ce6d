-- Funcoes de estoque compras. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text) RETURNS void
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

CREATE FUNCTION public.compras_produtos_antes_excluir() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if exists (select 1 from public.empresas e where e.id = old.empresa_id) then
    if old.estoque_aplicado then
      raise exception 'Compra que ja entrou no estoque nao pode ser excluida.' using errcode = 'P0001';
    end if;
    if exists (select 1 from public.despesas d
               where d.compra_id = old.id and (d.valor_pago > 0 or d.status in ('PAGO', 'PARCIAL'))) then
      raise exception 'Compra com parcela paga nao pode ser excluida.' using errcode = 'P0001';
    end if;
  end if;
  delete from public.despesas where compra_id = old.id;
  return old;
end
$$;

CREATE FUNCTION public.compras_produtos_cancelar_contas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if (not new.ativo and old.ativo) or (new.status = 'CANCELADA' and old.status <> 'CANCELADA') then
    update public.despesas set status = 'CANCELADO'
    where compra_id = new.id and valor_pago = 0 and status = 'PENDENTE';
  end if;
  return null;
end
$$;

CREATE FUNCTION public.devolver_compra_estoque(p_compra_id uuid, p_motivo text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_empresa uuid := public.current_empresa_id();
  v_compra public.compras_produtos;
  v_item record;
begin
  if v_empresa is null or not public.has_permissao('estoque') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if p_motivo is null or btrim(p_motivo) = '' then
    raise exception 'Informe o motivo.' using errcode = '22023';
  end if;
  select * into v_compra from public.compras_produtos where id = p_compra_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Compra nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  if not v_compra.estoque_aplicado then
    raise exception 'Esta compra nao entrou no estoque.' using errcode = 'P0001';
  end if;
  if v_compra.estoque_devolvido then
    raise exception 'Esta compra ja foi devolvida.' using errcode = 'P0001';
  end if;
  for v_item in
    select m.produto_id, sum(m.quantidade) as quantidade
    from public.estoque_movimentos m
    where m.empresa_id = v_empresa and m.origem_tipo = 'COMPRA_PRODUTOS' and m.origem_id = p_compra_id
      and m.tipo = 'ENTRADA_COMPRA'
    group by m.produto_id
    order by m.produto_id
  loop
    perform public.estoque_movimentar(v_empresa, v_item.produto_id, -v_item.quantidade, 'SAIDA_DEVOLUCAO_COMPRA',
      'COMPRA_PRODUTOS', p_compra_id, 'DEVOLUCAO: ' || btrim(p_motivo),
      'O produto %1$s nao tem estoque para devolver. Disponivel: %2$s, necessario: %3$s.');
  end loop;
  update public.compras_produtos set estoque_devolvido = true where id = p_compra_id;
end
$_$;

CREATE FUNCTION public.estoque_movimentar(p_empresa_id uuid, p_produto_id uuid, p_delta numeric, p_tipo text, p_origem_tipo text, p_origem_id uuid, p_observacao text, p_mensagem_falta text DEFAULT NULL::text) RETURNS numeric
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_anterior numeric;
  v_nome text;
begin
  select p.estoque_atual, p.nome into v_anterior, v_nome
  from public.produtos p where p.id = p_produto_id and p.empresa_id = p_empresa_id
  for no key update;
  if not found then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if p_delta < 0 and v_anterior + p_delta < 0 and p_mensagem_falta is not null then
    raise exception '%', format(p_mensagem_falta, v_nome, public.os_formatar_quantidade(v_anterior),
                                public.os_formatar_quantidade(-p_delta));
  end if;
  if p_delta = 0 then
    return v_anterior;
  end if;
  update public.produtos set estoque_atual = v_anterior + p_delta where id = p_produto_id;
  insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                         estoque_posterior, origem_tipo, origem_id, observacao)
  values (p_empresa_id, p_produto_id, p_tipo, abs(p_delta), v_anterior, v_anterior + p_delta, p_origem_tipo,
          p_origem_id, p_observacao);
  return v_anterior + p_delta;
end
$$;

CREATE FUNCTION public.estoque_movimentar_varios(p_empresa_id uuid, p_produtos uuid[], p_deltas numeric[], p_tipos text[], p_origem_tipo text, p_origem_id uuid, p_observacao text, p_mensagem_falta text DEFAULT NULL::text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_pedidos integer;
  v_travados integer;
  v_falta record;
begin
  if coalesce(cardinality(p_produtos), 0) = 0 then
    return;
  end if;
  if cardinality(p_deltas) is distinct from cardinality(p_produtos)
     or cardinality(p_tipos) is distinct from cardinality(p_produtos)
     or array_position(p_produtos, null) is not null or array_position(p_deltas, null) is not null then
    raise exception 'Movimentos de estoque invalidos.';
  end if;
  select count(distinct u.id) into v_pedidos from unnest(p_produtos) u(id);
  select count(*) into v_travados
  from (select p.id from public.produtos p
        where p.id = any(p_produtos) and p.empresa_id = p_empresa_id
        order by p.id
        for no key update of p) t;
  if v_travados <> v_pedidos then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;

  if p_mensagem_falta is not null then
    select p.nome, p.estoque_atual + m.antes as anterior, m.delta into v_falta
    from (select u.produto_id, u.delta, u.n,
                 sum(u.delta) over (partition by u.produto_id order by u.n) - u.delta as antes
          from unnest(p_produtos, p_deltas) with ordinality u(produto_id, delta, n)) m
    join public.produtos p on p.id = m.produto_id
    where m.delta < 0 and p.estoque_atual + m.antes + m.delta < 0
    order by m.produto_id, m.n
    limit 1;
    if found then
      raise exception '%', format(p_mensagem_falta, v_falta.nome, public.os_formatar_quantidade(v_falta.anterior),
                                  public.os_formatar_quantidade(-v_falta.delta));
    end if;
  end if;

  insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                         estoque_posterior, origem_tipo, origem_id, observacao)
  select p_empresa_id, m.produto_id, m.tipo, abs(m.delta), p.estoque_atual + m.antes,
         p.estoque_atual + m.antes + m.delta, p_origem_tipo, p_origem_id, p_observacao
  from (select u.produto_id, u.delta, u.tipo, u.n,
               sum(u.delta) over (partition by u.produto_id order by u.n) - u.delta as antes
        from unnest(p_produtos, p_deltas, p_tipos) with ordinality u(produto_id, delta, tipo, n)) m
  join public.produtos p on p.id = m.produto_id
  where m.delta <> 0
  order by m.produto_id, m.n;

  update public.produtos p set estoque_atual = p.estoque_atual + s.delta
  from (select u.produto_id, sum(u.delta) as delta
        from unnest(p_produtos, p_deltas) u(produto_id, delta)
        group by u.produto_id) s
  where p.id = s.produto_id and s.delta <> 0;
end
$$;

CREATE FUNCTION public.estoque_movimentos_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if tg_op = 'UPDATE' and new.produto_id is not distinct from old.produto_id
     and new.empresa_id is not distinct from old.empresa_id then
    return new;
  end if;
  if new.produto_id is not null
     and not exists (select 1 from public.produtos p where p.id = new.produto_id and p.empresa_id = new.empresa_id) then
    raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
      detail = 'estoque_movimentos.produto_id';
  end if;
  return new;
end
$$;
