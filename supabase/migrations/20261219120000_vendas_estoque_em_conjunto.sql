-- A counter sale's stock moves in a few set-based statements instead of one call per product: ten sellers over
-- the same products queued on each other's product locks for the whole of twenty calls. Products are locked FOR
-- NO KEY UPDATE, which a stock change needs and which lets other writers reference the product meanwhile.

-- A movement's product is checked by a plain query: the generic check ran a dynamic query per movement, twenty
-- per sale while its products were locked. Same answer as the generic check for another company's product.
create function public.estoque_movimentos_mesma_empresa() returns trigger
language plpgsql set search_path = '' as $$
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
revoke all on function public.estoque_movimentos_mesma_empresa() from public, anon, authenticated, service_role;
drop trigger estoque_movimentos_referencias_mesma_empresa on public.estoque_movimentos;
create trigger estoque_movimentos_mesma_empresa before insert or update on public.estoque_movimentos
  for each row execute function public.estoque_movimentos_mesma_empresa();

-- A stock change rewrites the product row: its reference check now runs only when a reference changes.
drop trigger produtos_referencias_mesma_empresa on public.produtos;
create trigger produtos_referencias_mesma_empresa before insert on public.produtos
  for each row execute function public.referencias_mesma_empresa('categoria_produto_id', 'categorias_produto',
                                                                   'duplicado_de_id', 'produtos');
create trigger produtos_referencias_mesma_empresa_alterada before update on public.produtos
  for each row
  when (new.categoria_produto_id is distinct from old.categoria_produto_id
        or new.duplicado_de_id is distinct from old.duplicado_de_id)
  execute function public.referencias_mesma_empresa('categoria_produto_id', 'categorias_produto',
                                                    'duplicado_de_id', 'produtos');

-- Same as before, with the lighter lock.
create or replace function public.estoque_movimentar(p_empresa_id uuid, p_produto_id uuid, p_delta numeric,
                                                     p_tipo text, p_origem_tipo text, p_origem_id uuid,
                                                     p_observacao text, p_mensagem_falta text default null)
returns numeric
language plpgsql volatile security definer set search_path = '' as $$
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

-- Several movements of one document at once: the i-th moves p_produtos[i] by p_deltas[i] with code p_tipos[i],
-- in array order (a product may appear more than once: each movement starts from the balance the one before
-- left). Every product is locked in id order in one statement, the movements inserted in one and the balances
-- updated in one. With a shortage message, a take-out below zero is refused with it, the first product in id
-- order named; placeholders as estoque_movimentar's. Zero movements record nothing.
create function public.estoque_movimentar_varios(p_empresa_id uuid, p_produtos uuid[], p_deltas numeric[],
                                                 p_tipos text[], p_origem_tipo text, p_origem_id uuid,
                                                 p_observacao text, p_mensagem_falta text default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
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

-- As before, with the references of all lines checked at once and the stock moved in one go.
create or replace function public.venda_rapida_aplicar(
  p_empresa_id uuid, p_vendedor_id uuid, p_venda_id uuid, p_operacao_id uuid, p_cliente_id uuid,
  p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_editar boolean) returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_itens jsonb := coalesce(nullif(p_itens, 'null'::jsonb), '[]'::jsonb);
  v_observacao text := nullif(btrim(p_observacao), '');
  v_op public.operacoes_offline_aplicadas;
  v_repetida boolean := false;
  v_id uuid;
  v_venda public.vendas_balcao;
  v_existe boolean;
  v_linha jsonb;
  v_tipo text;
  v_produto uuid;
  v_servico uuid;
  v_qtd numeric;
  v_unit numeric;
  v_linhas jsonb := '[]'::jsonb;
  v_conteudo jsonb;
  v_hash text;
  v_total numeric := 0;
  v_produtos uuid[];
  v_deltas numeric[];
  v_tipos text[];
  v_alheio text;
begin
  if jsonb_typeof(v_itens) <> 'array' then
    raise exception 'Itens da venda invalidos.';
  end if;
  if jsonb_array_length(v_itens) = 0 then
    raise exception 'Adicione pelo menos um produto.';
  end if;
  if p_cliente_id is not null
     and not exists (select 1 from public.clientes c where c.id = p_cliente_id and c.empresa_id = p_empresa_id) then
    raise exception 'Cliente nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if p_forma_pagamento_id is not null
     and not exists (select 1 from public.formas_pagamento f
                     where f.id = p_forma_pagamento_id and f.empresa_id = p_empresa_id) then
    raise exception 'Forma de pagamento nao encontrada nesta empresa.' using errcode = '42501';
  end if;

  for v_linha in select value from jsonb_array_elements(v_itens) loop
    if jsonb_typeof(v_linha) <> 'object' then
      raise exception 'Item da venda invalido.';
    end if;
    v_tipo := upper(nullif(btrim(v_linha ->> 'tipo'), ''));
    v_produto := public.os_ler_uuid(v_linha -> 'produto_id', 'produto_id');
    v_servico := public.os_ler_uuid(v_linha -> 'servico_id', 'servico_id');
    if (v_produto is null) = (v_servico is null) then
      raise exception 'Cada item da venda deve ter um produto ou um servico.';
    end if;
    if v_tipo is distinct from (case when v_produto is not null then 'PRODUTO' else 'SERVICO' end) then
      raise exception 'Tipo de item invalido: %.', left(coalesce(v_tipo, ''), 40);
    end if;
    v_qtd := round(public.os_ler_numero(v_linha -> 'quantidade', 'quantidade'), 3);
    v_unit := round(public.os_ler_numero(v_linha -> 'valor_unitario', 'valor unitario'), 2);
    if v_qtd is null or v_qtd <= 0 then
      raise exception 'A quantidade de cada item deve ser maior que zero.';
    end if;
    if v_unit is null or v_unit < 0 then
      raise exception 'O valor unitario de cada item deve ser zero ou maior.';
    end if;
    -- Stored with the columns' scales, so a stored sale and a resend of it compare equal.
    v_linhas := v_linhas || jsonb_build_object('tipo', v_tipo, 'produto_id', v_produto, 'servico_id', v_servico,
                                               'quantidade', v_qtd::numeric(14, 3),
                                               'valor_unitario', v_unit::numeric(14, 2));
    v_total := v_total + round(v_qtd * v_unit, 2);
  end loop;
  -- The first line whose product or service is not the company's.
  select case when l ->> 'produto_id' is not null then 'Produto nao encontrado nesta empresa.'
              else 'Servico nao encontrado nesta empresa.' end
  into v_alheio
  from jsonb_array_elements(v_linhas) with ordinality as x(l, n)
  where (l ->> 'produto_id' is not null
         and not exists (select 1 from public.produtos p
                         where p.id = (l ->> 'produto_id')::uuid and p.empresa_id = p_empresa_id))
     or (l ->> 'servico_id' is not null
         and not exists (select 1 from public.servicos s
                         where s.id = (l ->> 'servico_id')::uuid and s.empresa_id = p_empresa_id))
  order by n
  limit 1;
  if v_alheio is not null then
    raise exception '%', v_alheio using errcode = '42501';
  end if;
  v_conteudo := public.venda_rapida_conteudo(p_cliente_id, p_forma_pagamento_id, v_observacao, v_linhas);
  v_hash := md5(v_conteudo::text);

  -- Two sends of one operation wait for each other here, then two sends of one sale.
  if p_operacao_id is not null then
    perform pg_advisory_xact_lock(hashtextextended('operacao:' || p_empresa_id || ':' || p_operacao_id, 0));
    select * into v_op from public.operacoes_offline_aplicadas
    where empresa_id = p_empresa_id and operacao_id = p_operacao_id;
    v_repetida := found;
    if v_repetida and (v_op.recurso <> 'VENDA_RAPIDA'
                       or (p_venda_id is not null and v_op.registro_id is distinct from p_venda_id)) then
      raise exception 'Operacao ja aplicada a outro registro.';
    end if;
  end if;
  v_id := coalesce(p_venda_id, v_op.registro_id, gen_random_uuid());
  perform pg_advisory_xact_lock(hashtextextended('venda_balcao:' || v_id, 0));
  select * into v_venda from public.vendas_balcao where id = v_id for update;
  v_existe := found;
  if v_existe and v_venda.empresa_id <> p_empresa_id then
    raise exception 'Venda nao encontrada.' using errcode = 'PT404';
  end if;
  if p_editar and not v_existe then
    raise exception 'Venda nao encontrada.' using errcode = 'PT404';
  end if;

  -- A resend of what was applied (or of what the sale holds now) answers the sale untouched.
  if v_existe and not p_editar
     and ((v_repetida and v_op.conteudo_hash = v_hash) or public.venda_rapida_conteudo_atual(v_venda) = v_conteudo) then
    if p_operacao_id is not null and not v_repetida then
      insert into public.operacoes_offline_aplicadas (empresa_id, operacao_id, recurso, registro_id, conteudo_hash,
                                                      resultado)
      values (p_empresa_id, p_operacao_id, 'VENDA_RAPIDA', v_id, v_hash, to_jsonb(v_id::text));
    end if;
    return v_id;
  end if;
  if v_existe and not v_venda.ativo then
    raise exception 'Venda cancelada nao pode ser alterada.';
  end if;
  if v_existe and v_venda.estoque_estornado then
    raise exception 'Venda com estoque estornado nao pode ser alterada.';
  end if;

  -- Per product, what the sale held (given back first) and what it holds now (taken), in product id order.
  select array_agg(m.produto_id order by m.produto_id, m.passo), array_agg(m.delta order by m.produto_id, m.passo),
         array_agg(m.tipo order by m.produto_id, m.passo)
  into v_produtos, v_deltas, v_tipos
  from (select t.produto_id, 1 as passo, sum(t.antiga) as delta, 'ENTRADA_EDICAO_VENDA' as tipo
        from (select i.produto_id, i.quantidade as antiga, 0::numeric as nova
              from public.venda_balcao_itens i where i.venda_id = v_id and i.produto_id is not null
              union all
              select (l ->> 'produto_id')::uuid, 0, (l ->> 'quantidade')::numeric
              from jsonb_array_elements(v_linhas) l where l ->> 'produto_id' is not null) t
        group by t.produto_id having sum(t.antiga) > 0
        union all
        select t.produto_id, 2, -sum(t.nova), 'SAIDA_VENDA'
        from (select (l ->> 'produto_id')::uuid as produto_id, (l ->> 'quantidade')::numeric as nova
              from jsonb_array_elements(v_linhas) l where l ->> 'produto_id' is not null) t
        group by t.produto_id having sum(t.nova) > 0) m;

  if v_existe then
    update public.vendas_balcao
    set cliente_id = p_cliente_id, forma_pagamento_id = p_forma_pagamento_id, observacao = v_observacao,
        valor_total = v_total
    where id = v_id;
  else
    insert into public.vendas_balcao (id, empresa_id, operacao_id, cliente_id, vendedor_id, forma_pagamento_id,
                                      valor_total, observacao, data_venda)
    values (v_id, p_empresa_id, p_operacao_id, p_cliente_id, p_vendedor_id, p_forma_pagamento_id, v_total,
            v_observacao, now());
  end if;

  -- After the header, so the product locks are held from here to the commit only. The lines go in after them:
  -- their references then find the products already locked by this sale, where lines inserted first took a
  -- share lock that every other sale's product lock had to merge with.
  perform public.estoque_movimentar_varios(p_empresa_id, v_produtos, v_deltas, v_tipos, 'VENDA_BALCAO', v_id,
    'Venda ' || upper(left(v_id::text, 8)), 'Estoque insuficiente para %1$s. Disponivel: %2$s.');

  delete from public.venda_balcao_itens where venda_id = v_id;
  insert into public.venda_balcao_itens (venda_id, tipo, produto_id, servico_id, quantidade, valor_unitario,
                                         valor_total, ordem)
  select v_id, l ->> 'tipo', (l ->> 'produto_id')::uuid, (l ->> 'servico_id')::uuid, (l ->> 'quantidade')::numeric,
         (l ->> 'valor_unitario')::numeric, round((l ->> 'quantidade')::numeric * (l ->> 'valor_unitario')::numeric, 2),
         (n - 1)::integer
  from jsonb_array_elements(v_linhas) with ordinality as x(l, n);

  if p_operacao_id is not null then
    insert into public.operacoes_offline_aplicadas as a (empresa_id, operacao_id, recurso, registro_id,
                                                         conteudo_hash, resultado)
    values (p_empresa_id, p_operacao_id, 'VENDA_RAPIDA', v_id, v_hash, to_jsonb(v_id::text))
    on conflict (empresa_id, operacao_id) do update
      set conteudo_hash = excluded.conteudo_hash, resultado = excluded.resultado, atualizada_em = now();
  end if;

  return v_id;
end
$$;

-- As before, the products returned in one go.
create or replace function public.cancelar_venda_rapida_configuravel(p_venda_id uuid, p_motivo text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_usuario uuid := public.venda_rapida_verificar_direito(v_empresa, null);
  v_motivo text := nullif(btrim(p_motivo), '');
  v_venda public.vendas_balcao;
  v_produtos uuid[];
  v_quantidades numeric[];
begin
  if v_motivo is null then
    raise exception 'Informe o motivo do cancelamento.';
  end if;
  select * into v_venda from public.vendas_balcao where id = p_venda_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Venda nao encontrada.' using errcode = 'PT404';
  end if;
  if not v_venda.ativo then
    return;
  end if;
  if not v_venda.estoque_estornado then
    select array_agg(t.produto_id order by t.produto_id), array_agg(t.quantidade order by t.produto_id)
    into v_produtos, v_quantidades
    from (select i.produto_id, sum(i.quantidade) as quantidade
          from public.venda_balcao_itens i
          where i.venda_id = p_venda_id and i.produto_id is not null
          group by i.produto_id) t;
    if v_produtos is not null then
      perform public.estoque_movimentar_varios(v_empresa, v_produtos, v_quantidades,
        array_fill('ENTRADA_CANCELAMENTO_VENDA'::text, array[cardinality(v_produtos)]), 'VENDA_BALCAO', p_venda_id,
        left(v_motivo, 500));
    end if;
  end if;
  update public.vendas_balcao
  set ativo = false, estoque_estornado = true, motivo_cancelamento = v_motivo, cancelada_em = now(),
      cancelada_por = v_usuario
  where id = p_venda_id;
end
$$;

-- A sale's net exit is everything its movements took out less everything they put back (an edit gives its
-- old lines back as ENTRADA_EDICAO_VENDA): before, an edited sale's reversal returned its old lines as well.
create or replace function public.estornar_venda_balcao(p_venda_id uuid, p_motivo text)
returns setof public.venda_balcao_itens
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_venda public.vendas_balcao;
  v_produtos uuid[];
  v_quantidades numeric[];
begin
  if v_empresa is null or not public.has_permissao('estoque') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if p_motivo is null or btrim(p_motivo) = '' then
    raise exception 'Informe o motivo.' using errcode = '22023';
  end if;
  select * into v_venda from public.vendas_balcao where id = p_venda_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Venda nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  if not v_venda.ativo then
    raise exception 'Venda cancelada nao pode ser estornada.' using errcode = 'P0001';
  end if;
  if v_venda.estoque_estornado then
    raise exception 'O estoque desta venda ja foi estornado.' using errcode = 'P0001';
  end if;
  select array_agg(t.produto_id order by t.produto_id), array_agg(t.quantidade order by t.produto_id)
  into v_produtos, v_quantidades
  from (select m.produto_id,
               sum(case when m.tipo like 'ENTRADA%' then -m.quantidade else m.quantidade end) as quantidade
        from public.estoque_movimentos m
        where m.empresa_id = v_empresa and m.origem_tipo = 'VENDA_BALCAO' and m.origem_id = p_venda_id
        group by m.produto_id
        having sum(case when m.tipo like 'ENTRADA%' then -m.quantidade else m.quantidade end) > 0) t;
  if v_produtos is not null then
    perform public.estoque_movimentar_varios(v_empresa, v_produtos, v_quantidades,
      array_fill('ENTRADA_ESTORNO_VENDA'::text, array[cardinality(v_produtos)]), 'VENDA_BALCAO', p_venda_id,
      'ESTORNO: ' || btrim(p_motivo));
  end if;
  update public.vendas_balcao set estoque_estornado = true where id = p_venda_id;
  return query select * from public.venda_balcao_itens i where i.venda_id = p_venda_id order by i.ordem, i.created_at;
end
$$;

revoke all on function public.estoque_movimentar_varios(uuid, uuid[], numeric[], text[], text, uuid, text, text)
  from public, anon, authenticated, service_role;

-- Turnover: a sale's exits less what its edits, cancellation and reversal put back (before, a cancelled sale
-- still counted as sold and an edited one counted its old lines too); orders' exits less their returns.
create or replace view public.estoque_relatorio_giro with (security_invoker = true) as
select p.empresa_id,
       p.id as produto_id,
       p.nome,
       greatest(coalesce(s.saidas_30, 0), 0)::numeric(14, 3) as saidas_30_dias,
       greatest(coalesce(s.saidas_90, 0), 0)::numeric(14, 3) as saidas_90_dias,
       s.ultima_saida,
       (s.ultima_saida is null or s.ultima_saida < now() - interval '90 days') as sem_movimento_90_dias,
       p.estoque_atual,
       p.custo
from public.produtos p
left join (
  select m.produto_id,
         sum(case when m.tipo like 'SAIDA%' then m.quantidade else -m.quantidade end)
           filter (where m.created_at >= now() - interval '30 days') as saidas_30,
         sum(case when m.tipo like 'SAIDA%' then m.quantidade else -m.quantidade end) as saidas_90,
         max(m.created_at) filter (where m.tipo like 'SAIDA%') as ultima_saida
  from public.estoque_movimentos m
  where m.tipo in ('SAIDA_VENDA', 'SAIDA_OS', 'ENTRADA_ESTORNO_VENDA', 'ENTRADA_EDICAO_VENDA',
                   'ENTRADA_CANCELAMENTO_VENDA', 'ENTRADA_ESTORNO_OS')
    and m.created_at >= now() - interval '90 days'
  group by m.produto_id
) s on s.produto_id = p.id;
