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

CREATE FUNCTION public.compras_produtos_itens_limitar() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if (select count(*) from public.compras_produtos_itens i where i.compra_id = new.compra_id)
     >= public.documento_max_linhas() then
    raise exception 'Uma compra pode ter no máximo % itens.', public.documento_max_linhas();
  end if;
  return new;
end
$$;

CREATE FUNCTION public.compras_produtos_restaurar_contas(p_compra_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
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
$_$;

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

CREATE FUNCTION public.estoque_reservado_por_produto() RETURNS TABLE(produto_id uuid, reservado numeric)
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select l.produto_id, sum(l.quantidade)
  from public.ordem_servico_produtos l
  join public.ordens_servico o on o.id = l.ordem_servico_id
  where o.status in ('ABERTA', 'EM_ANDAMENTO') and o.ativo and not o.estoque_baixado
    and (select public.estoque_saldos_legiveis())
    and (o.empresa_id = (select public.current_empresa_id()) or (select auth.role()) = 'service_role')
  group by l.produto_id
$$;

CREATE FUNCTION public.estoque_saldos_legiveis() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.has_permissao('estoque') or public.has_permissao('ordens_servico') or public.has_permissao('agenda')
      or public.has_permissao('orcamentos') or (select auth.role()) = 'service_role'
$$;

CREATE FUNCTION public.ordens_servico_estoque_ao_reabrir() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if current_setting('vantiro.os_estoque_conferido', true) is not distinct from new.id::text
     or old.estoque_baixado or (old.status in ('ABERTA', 'EM_ANDAMENTO') and old.ativo) then
    return new;
  end if;
  perform public.os_verificar_estoque(new.empresa_id, new.id, new.status, new.ativo,
    (select coalesce(jsonb_agg(jsonb_build_object('produto_id', l.produto_id, 'quantidade', l.quantidade)), '[]')
     from public.ordem_servico_produtos l where l.ordem_servico_id = new.id));
  return new;
end
$$;

CREATE FUNCTION public.os_ajustar_estoque(p_ordem_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_ordem public.ordens_servico;
  v_item record;
begin
  select * into v_ordem from public.ordens_servico where id = p_ordem_id;
  if not found then
    return;
  end if;
  for v_item in
    select t.produto_id, sum(t.levado) as levado, sum(t.devido) as devido
    from (select m.produto_id,
                 case when m.tipo = 'SAIDA_OS' then m.quantidade else -m.quantidade end as levado, 0 as devido
          from public.estoque_movimentos m
          where m.empresa_id = v_ordem.empresa_id and m.origem_tipo = 'ORDEM_SERVICO' and m.origem_id = p_ordem_id
            and m.tipo in ('SAIDA_OS', 'ENTRADA_ESTORNO_OS')
          union all
          select l.produto_id, 0, l.quantidade
          from public.ordem_servico_produtos l
          where l.ordem_servico_id = p_ordem_id and l.produto_id is not null) t
    where exists (select 1 from public.produtos p where p.id = t.produto_id)
    group by t.produto_id
    having sum(t.levado) <> sum(t.devido)
    order by t.produto_id
  loop
    if v_item.devido > v_item.levado then
      perform public.estoque_movimentar(v_ordem.empresa_id, v_item.produto_id, v_item.levado - v_item.devido,
        'SAIDA_OS', 'ORDEM_SERVICO', p_ordem_id, 'OS ' || v_ordem.numero_os,
        'O produto %1$s nao possui estoque disponivel. Disponivel: %2$s, necessario: %3$s.');
    else
      perform public.estoque_movimentar(v_ordem.empresa_id, v_item.produto_id, v_item.levado - v_item.devido,
        'ENTRADA_ESTORNO_OS', 'ORDEM_SERVICO', p_ordem_id, 'OS ' || v_ordem.numero_os);
    end if;
  end loop;
  if not v_ordem.estoque_baixado then
    update public.ordens_servico set estoque_baixado = true where id = p_ordem_id;
  end if;
end
$_$;

CREATE FUNCTION public.os_baixar_estoque(p_ordem_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_ordem public.ordens_servico;
  v_item record;
begin
  select * into v_ordem from public.ordens_servico where id = p_ordem_id;
  if not found or v_ordem.estoque_baixado then
    return;
  end if;
  -- Products in a fixed order, so two concurrent conclusions lock them in the same sequence.
  for v_item in
    select l.produto_id, sum(l.quantidade) as quantidade
    from public.ordem_servico_produtos l
    where l.ordem_servico_id = p_ordem_id
    group by l.produto_id
    order by l.produto_id
  loop
    perform public.estoque_movimentar(v_ordem.empresa_id, v_item.produto_id, -v_item.quantidade, 'SAIDA_OS',
      'ORDEM_SERVICO', p_ordem_id, 'OS ' || v_ordem.numero_os,
      'O produto %1$s nao possui estoque disponivel. Disponivel: %2$s, necessario: %3$s.');
  end loop;
  update public.ordens_servico set estoque_baixado = true where id = p_ordem_id;
end
$_$;

CREATE FUNCTION public.os_estornar_estoque(p_ordem_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_ordem public.ordens_servico;
  v_item record;
begin
  select * into v_ordem from public.ordens_servico where id = p_ordem_id;
  if not found then
    return;
  end if;
  for v_item in
    select m.produto_id,
           sum(case when m.tipo = 'SAIDA_OS' then m.quantidade else -m.quantidade end) as quantidade
    from public.estoque_movimentos m
    where m.empresa_id = v_ordem.empresa_id and m.origem_tipo = 'ORDEM_SERVICO' and m.origem_id = p_ordem_id
      and m.tipo in ('SAIDA_OS', 'ENTRADA_ESTORNO_OS')
      and exists (select 1 from public.produtos p where p.id = m.produto_id)
    group by m.produto_id
    having sum(case when m.tipo = 'SAIDA_OS' then m.quantidade else -m.quantidade end) > 0
    order by m.produto_id
  loop
    perform public.estoque_movimentar(v_ordem.empresa_id, v_item.produto_id, v_item.quantidade,
      'ENTRADA_ESTORNO_OS', 'ORDEM_SERVICO', p_ordem_id, 'OS ' || v_ordem.numero_os);
  end loop;
  if v_ordem.estoque_baixado then
    update public.ordens_servico set estoque_baixado = false where id = p_ordem_id;
  end if;
end
$$;

CREATE FUNCTION public.os_verificar_estoque(p_empresa_id uuid, p_ordem_id uuid, p_status text, p_ativo boolean, p_produtos jsonb) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_falta record;
begin
  if jsonb_typeof(p_produtos) is distinct from 'array' or jsonb_array_length(p_produtos) = 0
     or p_status = 'CANCELADA' or not (p_ativo or p_status = 'CONCLUIDA') then
    return;
  end if;
  -- Locked first, read after: the sums then see what an order saved meanwhile holds.
  perform 1 from public.produtos p
  where p.empresa_id = p_empresa_id
    and p.id in (select public.os_ler_uuid(l -> 'produto_id', 'produto_id')
                 from jsonb_array_elements(p_produtos) l where jsonb_typeof(l) = 'object')
  order by p.id
  for no key update;
  with linhas as (
    select public.os_ler_uuid(l -> 'produto_id', 'produto_id') as produto_id,
           round(public.os_ler_numero(l -> 'quantidade', 'quantidade do produto'), 3) as quantidade
    from jsonb_array_elements(p_produtos) l
    where jsonb_typeof(l) = 'object'
  ), pedidos as (
    select n.produto_id, sum(n.quantidade) as quantidade
    from linhas n where n.produto_id is not null and n.quantidade > 0
    group by n.produto_id
  ), retidos as (
    select l.produto_id, sum(l.quantidade) as quantidade
    from public.ordem_servico_produtos l
    join public.ordens_servico o on o.id = l.ordem_servico_id
    where o.id = p_ordem_id and o.empresa_id = p_empresa_id
      and (o.estoque_baixado or (o.status in ('ABERTA', 'EM_ANDAMENTO') and o.ativo))
    group by l.produto_id
  )
  select p.nome, p.estoque_atual - coalesce(r.reservado, 0) + coalesce(t.quantidade, 0) as disponivel, n.quantidade
  into v_falta
  from pedidos n
  join public.produtos p on p.id = n.produto_id and p.empresa_id = p_empresa_id
  left join retidos t on t.produto_id = n.produto_id
  cross join lateral (
    select sum(l.quantidade) as reservado
    from public.ordem_servico_produtos l
    join public.ordens_servico o on o.id = l.ordem_servico_id
    where l.produto_id = p.id and o.empresa_id = p_empresa_id and o.status in ('ABERTA', 'EM_ANDAMENTO')
      and o.ativo and not o.estoque_baixado) r
  where n.quantidade > coalesce(t.quantidade, 0)
    and n.quantidade > p.estoque_atual - coalesce(r.reservado, 0) + coalesce(t.quantidade, 0)
  order by p.nome, p.id
  limit 1;
  if found then
    raise exception 'O produto % nao possui estoque disponivel. Disponivel: %, necessario: %.',
      v_falta.nome, public.os_quantidade_texto(v_falta.disponivel), public.os_quantidade_texto(v_falta.quantidade)
      using errcode = 'P0001';
  end if;
end
$$;

CREATE FUNCTION public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) RETURNS jsonb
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
