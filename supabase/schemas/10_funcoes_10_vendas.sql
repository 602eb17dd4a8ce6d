-- Funcoes de vendas. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.cancelar_venda_rapida_configuravel(p_venda_id uuid, p_motivo text) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
  update public.vendas_balcao
  set ativo = false, estoque_estornado = true, motivo_cancelamento = v_motivo, cancelada_em = now(),
      cancelada_por = v_usuario
  where id = p_venda_id;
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
end
$$;

CREATE FUNCTION public.editar_venda_rapida_configuravel(p_venda_id uuid, p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  perform public.venda_rapida_verificar_direito(v_empresa, null);
  if p_venda_id is null then
    raise exception 'Venda nao encontrada.' using errcode = 'PT404';
  end if;
  perform public.venda_rapida_aplicar(v_empresa, null, p_venda_id, null, p_cliente_id, p_forma_pagamento_id,
                                      p_observacao, p_itens, true);
end
$$;

CREATE FUNCTION public.registrar_venda_rapida_configuravel(p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_venda_id uuid DEFAULT NULL::uuid, p_operacao_id uuid DEFAULT NULL::uuid) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_vendedor uuid := public.venda_rapida_verificar_direito(p_empresa_id, p_vendedor_id);
begin
  return public.venda_rapida_aplicar(p_empresa_id, v_vendedor, p_venda_id, p_operacao_id, p_cliente_id,
                                     p_forma_pagamento_id, p_observacao, p_itens, false);
end
$$;

CREATE FUNCTION public.sincronizar_venda_rapida_configuravel_offline(p_operacao_id uuid, p_venda_id uuid, p_empresa_id uuid, p_cliente_id uuid, p_vendedor_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_vendedor uuid := public.venda_rapida_verificar_direito(p_empresa_id, p_vendedor_id);
begin
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  return public.venda_rapida_aplicar(p_empresa_id, v_vendedor, p_venda_id, p_operacao_id, p_cliente_id,
                                     p_forma_pagamento_id, p_observacao, p_itens, false);
end
$$;

CREATE FUNCTION public.venda_balcao_itens_empresa() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  select v.empresa_id into new.empresa_id from public.vendas_balcao v where v.id = new.venda_id;
  return new;
end
$$;

CREATE FUNCTION public.venda_rapida_aplicar(p_empresa_id uuid, p_vendedor_id uuid, p_venda_id uuid, p_operacao_id uuid, p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_itens jsonb, p_editar boolean) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_itens jsonb := coalesce(nullif(p_itens, 'null'::jsonb), '[]'::jsonb);
  v_observacao text := nullif(btrim(p_observacao), '');
  v_op public.operacoes_offline_aplicadas;
  v_repetida boolean := false;
  v_id uuid;
  v_venda public.vendas_balcao;
  v_existe boolean;
  v_linhas jsonb;
  v_erro text;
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
  if jsonb_array_length(v_itens) > public.documento_max_linhas() then
    raise exception 'Uma venda pode ter no máximo % itens.', public.documento_max_linhas();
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

  -- Every line read in one statement (appended one by one, the array was copied whole for each line), each field
  -- once (offset 0: inlined, the subquery read a field again wherever its column was used); the first line at
  -- fault, in the order sent, is refused. Stored with the columns' scales, so a stored sale and a resend of it
  -- compare equal.
  select jsonb_agg(jsonb_build_object('tipo', l.tipo, 'produto_id', l.produto, 'servico_id', l.servico,
                                      'quantidade', l.qtd::numeric(14, 3),
                                      'valor_unitario', l.unit::numeric(14, 2)) order by l.n),
         coalesce(sum(round(l.qtd * l.unit, 2)), 0),
         (array_agg(l.erro order by l.n) filter (where l.erro is not null))[1]
  into v_linhas, v_total, v_erro
  from (select x.n, c.tipo, c.produto, c.servico, c.qtd, c.unit,
               case
                 when jsonb_typeof(x.l) <> 'object' then 'Item da venda invalido.'
                 when (c.produto is null) = (c.servico is null)
                   then 'Cada item da venda deve ter um produto ou um servico.'
                 when c.tipo is distinct from (case when c.produto is not null then 'PRODUTO' else 'SERVICO' end)
                   then format('Tipo de item invalido: %s.', left(coalesce(c.tipo, ''), 40))
                 when c.qtd is null or c.qtd <= 0 then 'A quantidade de cada item deve ser maior que zero.'
                 when c.unit is null or c.unit < 0 then 'O valor unitario de cada item deve ser zero ou maior.'
               end as erro
        from jsonb_array_elements(v_itens) with ordinality as x(l, n)
        cross join lateral (
          select upper(nullif(btrim(case when jsonb_typeof(x.l) = 'object' then x.l ->> 'tipo' end), '')) as tipo,
                 public.os_ler_uuid(case when jsonb_typeof(x.l) = 'object' then x.l -> 'produto_id' end,
                                    'produto_id') as produto,
                 public.os_ler_uuid(case when jsonb_typeof(x.l) = 'object' then x.l -> 'servico_id' end,
                                    'servico_id') as servico,
                 round(public.os_ler_numero(case when jsonb_typeof(x.l) = 'object' then x.l -> 'quantidade' end,
                                            'quantidade'), 3) as qtd,
                 round(public.os_ler_numero(case when jsonb_typeof(x.l) = 'object' then x.l -> 'valor_unitario' end,
                                            'valor unitario'), 2) as unit
          offset 0) c) l;
  if v_erro is not null then
    raise exception '%', v_erro;
  end if;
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
  -- An operation applied before and sent again with other lines (a pending sale edited on the device after it
  -- was sent) edits the sale only while the sale is still what that operation left.
  if v_existe and v_repetida and not p_editar
     and md5(public.venda_rapida_conteudo_atual(v_venda)::text) is distinct from v_op.conteudo_hash then
    raise exception 'Venda alterada em outro aparelho. Atualize a tela e refaca a edicao.' using errcode = 'PT409';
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

  -- The lines' product references are checked at commit, when this sale holds its products: checked now, they
  -- took a share lock on products that other sales were changing, and every later lock on those products had to
  -- merge with it.
  set constraints public.venda_balcao_itens_produto_id_fkey deferred;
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

  -- Last: every other sale of these products waits from here to this one's commit, so nothing that does not
  -- need the stock runs after it. A shortage rolls back everything above.
  perform public.estoque_movimentar_varios(p_empresa_id, v_produtos, v_deltas, v_tipos, 'VENDA_BALCAO', v_id,
    'Venda ' || upper(left(v_id::text, 8)), 'Estoque insuficiente para %1$s. Disponivel: %2$s.');

  return v_id;
end
$_$;

CREATE FUNCTION public.venda_rapida_conteudo(p_cliente_id uuid, p_forma_pagamento_id uuid, p_observacao text, p_linhas jsonb) RETURNS jsonb
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select jsonb_build_object('cliente_id', p_cliente_id, 'forma_pagamento_id', p_forma_pagamento_id,
                            'observacao', p_observacao, 'itens', p_linhas)
$$;

CREATE FUNCTION public.venda_rapida_verificar_direito(p_empresa_id uuid, p_vendedor_id uuid) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_usuario uuid := public.current_empresa_usuario_id();
begin
  if auth.uid() is null or v_usuario is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if p_empresa_id is distinct from public.current_empresa_id()
     or (p_vendedor_id is not null and p_vendedor_id <> v_usuario) then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if not public.has_permissao('venda_rapida') then
    raise exception 'Sem permissao para a venda rapida.' using errcode = '42501';
  end if;
  return v_usuario;
end
$$;
