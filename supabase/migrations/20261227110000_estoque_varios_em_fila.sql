-- The counter sales of one company took their products' rows in whatever order the lock waits happened to wake:
-- a sale waiting on 20 rows could be overtaken again and again by later sales that needed some of the same rows,
-- so a few waited for 30 or 40 others. Now a move of many products first queues on one lock per company, which
-- is granted in arrival order, and takes its rows once it has it; the row locks stay, for every other writer.
-- Under that lock, the stock each product had is read once, as its row is locked, and the products' update sets
-- their time itself, so the row trigger's function is not called for each of them.

create or replace function public.estoque_movimentar_varios(
  p_empresa_id uuid, p_produtos uuid[], p_deltas numeric[], p_tipos text[], p_origem_tipo text, p_origem_id uuid,
  p_observacao text, p_mensagem_falta text default null) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_pedidos integer;
  v_ids uuid[];
  v_saldos numeric[];
  v_falta record;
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
  select count(distinct u.id) into v_pedidos from unnest(p_produtos) u(id);

  -- The company's multi-product moves queue here in arrival order, and only then lock their rows: waiting on
  -- many row locks at once let later moves overtake earlier ones. Only this function takes it, and its callers
  -- lock no product before, so a single-product move holding a row never waits for it: no deadlock.
  perform pg_advisory_xact_lock(hashtextextended('estoque_varios:' || p_empresa_id, 0));
  -- From here to the commit every other move of these products waits: what the moves need of each product is
  -- read as it is locked, and nothing else reads the products again.
  select array_agg(t.id order by t.id), array_agg(t.estoque_atual order by t.id) into v_ids, v_saldos
  from (select p.id, p.estoque_atual from public.produtos p
        where p.id = any(p_produtos) and p.empresa_id = p_empresa_id
        order by p.id
        for no key update of p) t;
  if coalesce(cardinality(v_ids), 0) <> v_pedidos then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;

  if p_mensagem_falta is not null then
    select m.produto_id, e.saldo + m.antes as anterior, m.delta into v_falta
    from (select u.produto_id, u.delta, u.n,
                 sum(u.delta) over (partition by u.produto_id order by u.n) - u.delta as antes
          from unnest(p_produtos, p_deltas) with ordinality u(produto_id, delta, n)) m
    join unnest(v_ids, v_saldos) e(id, saldo) on e.id = m.produto_id
    where m.delta < 0 and e.saldo + m.antes + m.delta < 0
    order by m.produto_id, m.n
    limit 1;
    if found then
      select p.nome into v_nome from public.produtos p where p.id = v_falta.produto_id;
      raise exception '%', format(p_mensagem_falta, v_nome, public.os_formatar_quantidade(v_falta.anterior),
                                  public.os_formatar_quantidade(-v_falta.delta));
    end if;
  end if;

  insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                         estoque_posterior, origem_tipo, origem_id, observacao)
  select p_empresa_id, m.produto_id, m.tipo, abs(m.delta), e.saldo + m.antes, e.saldo + m.antes + m.delta,
         p_origem_tipo, p_origem_id, p_observacao
  from (select u.produto_id, u.delta, u.tipo, u.n,
               sum(u.delta) over (partition by u.produto_id order by u.n) - u.delta as antes
        from unnest(p_produtos, p_deltas, p_tipos) with ordinality u(produto_id, delta, tipo, n)) m
  join unnest(v_ids, v_saldos) e(id, saldo) on e.id = m.produto_id
  where m.delta <> 0
  order by m.produto_id, m.n;

  -- Setting the time here spares the row trigger's call (it runs only when the row would not carry it).
  update public.produtos p set estoque_atual = p.estoque_atual + s.delta, updated_at = now()
  from (select u.produto_id, sum(u.delta) as delta
        from unnest(p_produtos, p_deltas) u(produto_id, delta)
        group by u.produto_id) s
  where p.id = s.produto_id and s.delta <> 0;
end
$$;

revoke all on function public.estoque_movimentar_varios(uuid, uuid[], numeric[], text[], text, uuid, text, text)
  from public, anon, authenticated, service_role;

-- Same time as before for every update; the function only runs when the row does not already carry it.
drop trigger produtos_updated_at on public.produtos;
create trigger produtos_updated_at before update on public.produtos
  for each row when (new.updated_at is distinct from now()) execute function public.tocar_updated_at();
