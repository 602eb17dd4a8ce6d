-- Every other move of a company's products waits from the moment a move of many products takes the company's
-- queue lock until its commit, so that stretch holds only what needs the locked stock. What depends on the moves
-- alone (each product's net change, how low its stock goes relative to the start, each movement's change before
-- it on its product) is worked out before the lock; under it, the stock read as the rows are locked decides the
-- shortage in the same statement, the movements come from those lists without sorting or joining, and the
-- products are updated where they were locked instead of being looked up again.

create or replace function public.estoque_movimentar_varios(
  p_empresa_id uuid, p_produtos uuid[], p_deltas numeric[], p_tipos text[], p_origem_tipo text, p_origem_id uuid,
  p_observacao text, p_mensagem_falta text default null) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_pedidos uuid[];
  v_liquidos numeric[];
  v_minimos numeric[];
  v_alterados integer;
  v_mov_produtos uuid[];
  v_mov_posicoes integer[];
  v_mov_tipos text[];
  v_mov_deltas numeric[];
  v_mov_antes numeric[];
  v_ids uuid[];
  v_saldos numeric[];
  v_linhas tid[];
  v_falta boolean;
  v_atualizados integer;
  v_erro record;
  v_nome text;
begin
  if coalesce(cardinality(p_produtos), 0) = 0 then
    return;
  end if;
  if cardinality(p_deltas) is distinct from cardinality(p_produtos)
     or cardinality(p_tipos) is distinct from cardinality(p_produtos)
     or array_position(p_produtos, null) is not null or array_position(p_deltas, null) is not null then
    raise exception 'Movimentos de estoque invalidos.';
  end if;

  -- Per product, in id order: its net change and the lowest its stock gets relative to the start. Per movement,
  -- in product order and then as given: its product's place in that list and the change before it on the product.
  with m as (
    select u.produto_id, u.delta, u.tipo, u.n, dense_rank() over (order by u.produto_id)::integer as posicao,
           sum(u.delta) over (partition by u.produto_id order by u.n) - u.delta as antes
    from unnest(p_produtos, p_deltas, p_tipos) with ordinality u(produto_id, delta, tipo, n))
  select g.ids, g.liquidos, g.minimos, g.alterados, v.produtos, v.posicoes, v.tipos, v.deltas, v.antes
  into v_pedidos, v_liquidos, v_minimos, v_alterados, v_mov_produtos, v_mov_posicoes, v_mov_tipos, v_mov_deltas,
       v_mov_antes
  from (select array_agg(s.produto_id order by s.produto_id) as ids,
               array_agg(s.liquido order by s.produto_id) as liquidos,
               array_agg(s.minimo order by s.produto_id) as minimos,
               count(*) filter (where s.liquido <> 0) as alterados
        from (select m.produto_id, sum(m.delta) as liquido, min(m.antes + m.delta) filter (where m.delta < 0) as minimo
              from m group by m.produto_id) s) g,
       (select array_agg(m.produto_id order by m.produto_id, m.n) as produtos,
               array_agg(m.posicao order by m.produto_id, m.n) as posicoes,
               array_agg(m.tipo order by m.produto_id, m.n) as tipos,
               array_agg(m.delta order by m.produto_id, m.n) as deltas,
               array_agg(m.antes order by m.produto_id, m.n) as antes
        from m where m.delta <> 0) v;

  -- The company's multi-product moves queue here in arrival order, and only then lock their rows: waiting on
  -- many row locks at once let later moves overtake earlier ones. Only this function takes it, and its callers
  -- lock no product before, so a single-product move holding a row never waits for it: no deadlock.
  perform pg_advisory_xact_lock(hashtextextended('estoque_varios:' || p_empresa_id, 0));
  -- From here to the commit every other move of these products waits. Each product's stock is read as its row is
  -- locked, with where the row is and whether a move takes it below zero.
  select array_agg(t.id order by t.id), array_agg(t.estoque_atual order by t.id), array_agg(t.ctid order by t.id),
         bool_or(t.estoque_atual + v_minimos[array_position(v_pedidos, t.id)] < 0)
  into v_ids, v_saldos, v_linhas, v_falta
  from (select p.id, p.estoque_atual, p.ctid from public.produtos p
        where p.id = any(v_pedidos) and p.empresa_id = p_empresa_id
        order by p.id
        for no key update of p) t;
  -- Both lists are in id order: as long as each other, they are the same, and a product has the same place in both.
  if coalesce(cardinality(v_ids), 0) <> cardinality(v_pedidos) then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;

  if v_falta and p_mensagem_falta is not null then
    select m.produto_id, v_saldos[m.posicao] + m.antes as anterior, m.delta into v_erro
    from unnest(v_mov_produtos, v_mov_posicoes, v_mov_deltas, v_mov_antes) with ordinality
           m(produto_id, posicao, delta, antes, n)
    where m.delta < 0 and v_saldos[m.posicao] + m.antes + m.delta < 0
    order by m.n
    limit 1;
    select p.nome into v_nome from public.produtos p where p.id = v_erro.produto_id;
    raise exception '%', format(p_mensagem_falta, v_nome, public.os_formatar_quantidade(v_erro.anterior),
                                public.os_formatar_quantidade(-v_erro.delta));
  end if;

  -- Before the products' update: each movement's key check then finds its product under this move's own lock.
  insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                         estoque_posterior, origem_tipo, origem_id, observacao)
  select p_empresa_id, m.produto_id, m.tipo, abs(m.delta), v_saldos[m.posicao] + m.antes,
         v_saldos[m.posicao] + m.antes + m.delta, p_origem_tipo, p_origem_id, p_observacao
  from unnest(v_mov_produtos, v_mov_posicoes, v_mov_tipos, v_mov_deltas, v_mov_antes)
         m(produto_id, posicao, tipo, delta, antes);

  -- The rows are where they were locked: nothing else moves them before the commit. Setting the time here spares
  -- the row trigger's call (it runs only when the row would not carry it).
  update public.produtos p
  set estoque_atual = p.estoque_atual + v_liquidos[array_position(v_pedidos, p.id)], updated_at = now()
  where p.ctid = any(v_linhas) and v_liquidos[array_position(v_pedidos, p.id)] <> 0;
  get diagnostics v_atualizados = row_count;
  if v_atualizados <> v_alterados then
    raise exception 'Estoque alterado durante o movimento. Tente novamente.';
  end if;
end
$$;

revoke all on function public.estoque_movimentar_varios(uuid, uuid[], numeric[], text[], text, uuid, text, text)
  from public, anon, authenticated, service_role;
