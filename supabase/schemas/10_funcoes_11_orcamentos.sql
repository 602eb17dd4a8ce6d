-- Funcoes de orcamentos. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.converter_orcamento_em_os(p_orcamento_id uuid, p_tecnico_id uuid) RETURNS uuid
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.orcamento_verificar_direito(null);
  v_orcamento public.orcamentos;
  v_ordem_id uuid := gen_random_uuid();
  v_servicos jsonb;
  v_produtos jsonb;
begin
  select * into v_orcamento from public.orcamentos
  where id = p_orcamento_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Orcamento nao encontrado.' using errcode = 'PT404';
  end if;
  if v_orcamento.status = 'CONVERTIDO' then
    raise exception 'Orcamento ja convertido em OS.';
  end if;
  if v_orcamento.status <> 'APROVADO' then
    raise exception 'Somente orcamentos aprovados podem ser convertidos em OS.';
  end if;
  if p_tecnico_id is null or not exists (
       select 1 from public.empresa_usuarios u
       where u.id = p_tecnico_id and u.empresa_id = v_empresa and u.ativo and upper(u.status) = 'ATIVO') then
    raise exception 'Tecnico nao encontrado ou inativo nesta empresa.' using errcode = '42501';
  end if;

  select coalesce(jsonb_agg(jsonb_build_object(
           'servico_id', i.item_ref_id, 'descricao', i.descricao, 'quantidade', i.quantidade,
           'valor_unitario', i.valor_unitario, 'observacao', i.observacao) order by i.ordem), '[]'::jsonb)
    into v_servicos
  from public.orcamento_itens i where i.orcamento_id = v_orcamento.id and i.tipo = 'SERVICO';
  select coalesce(jsonb_agg(jsonb_build_object(
           'produto_id', i.item_ref_id, 'descricao', i.descricao, 'quantidade', i.quantidade,
           'valor_unitario', i.valor_unitario, 'custo_unitario', i.custo_unitario, 'observacao', i.observacao)
           order by i.ordem), '[]'::jsonb)
    into v_produtos
  from public.orcamento_itens i where i.orcamento_id = v_orcamento.id and i.tipo = 'PRODUTO';

  perform public.salvar_ordem_servico_interno(
    v_empresa, gen_random_uuid(),
    jsonb_build_object('id', v_ordem_id, 'empresa_id', v_empresa, 'cliente_id', v_orcamento.cliente_id,
                       'tecnico_id', p_tecnico_id, 'forma_pagamento_id', v_orcamento.forma_pagamento_id,
                       'status', 'ABERTA', 'tipo_recebimento', null, 'data_abertura', public.hoje_local(),
                       'defeito_relatado', v_orcamento.titulo, 'observacao_cliente', v_orcamento.descricao,
                       'desconto_percentual', 0, 'desconto_valor', v_orcamento.desconto_valor, 'ativo', true),
    v_servicos, v_produtos, null, null);

  update public.orcamentos set status = 'CONVERTIDO', ordem_servico_id = v_ordem_id where id = v_orcamento.id;
  return v_ordem_id;
end
$$;

CREATE FUNCTION public.orcamento_verificar_direito(p_empresa_informada jsonb) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  if auth.uid() is null or v_empresa is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if nullif(btrim(p_empresa_informada #>> '{}'), '') is not null
     and public.os_ler_uuid(p_empresa_informada, 'empresa_id') is distinct from v_empresa then
    raise exception 'O orcamento pertence a outra empresa.' using errcode = '42501';
  end if;
  if not public.has_permissao('orcamentos') then
    raise exception 'Sem permissao para alterar orcamentos.' using errcode = '42501';
  end if;
  return v_empresa;
end
$$;

CREATE FUNCTION public.orcamentos_numerar() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  insert into public.orcamentos_numeracao as n (empresa_id, ultimo_numero)
  values (new.empresa_id,
          coalesce((select max(o.numero) from public.orcamentos o where o.empresa_id = new.empresa_id), 0) + 1)
  on conflict (empresa_id) do update set ultimo_numero = n.ultimo_numero + 1
  returning n.ultimo_numero into new.numero;
  new.created_at := now();
  new.updated_at := now();
  return new;
end
$$;

CREATE FUNCTION public.salvar_orcamento(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb DEFAULT '[]'::jsonb, p_base_updated_at timestamp with time zone DEFAULT NULL::timestamp with time zone) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  return public.salvar_orcamento_interno(public.orcamento_verificar_direito(p_orcamento -> 'empresa_id'),
                                         p_operacao_id, p_orcamento, p_itens, p_base_updated_at);
end
$$;

CREATE FUNCTION public.salvar_orcamento_interno(p_empresa_id uuid, p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb, p_base_updated_at timestamp with time zone) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_itens jsonb := coalesce(nullif(p_itens, 'null'::jsonb), '[]'::jsonb);
  v_hash text;
  v_op public.operacoes_offline_aplicadas;
  v_repetida boolean;
  v_id uuid;
  v_antigo public.orcamentos;
  v_existe boolean;
  v_status text;
  v_cliente uuid;
  v_forma uuid;
  v_titulo text;
  v_validade date;
  v_exibir boolean;
  v_desconto numeric;
  v_linha jsonb;
  v_posicao bigint;
  v_tipo text;
  v_item uuid;
  v_nome text;
  v_qtd numeric;
  v_unit numeric;
  v_custo numeric;
  v_linhas jsonb := '[]'::jsonb;
  v_subtotal numeric := 0;
  v_resultado jsonb;
begin
  if p_empresa_id is null then
    raise exception 'Empresa nao identificada.' using errcode = '42501';
  end if;
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if p_orcamento is null or jsonb_typeof(p_orcamento) <> 'object' then
    raise exception 'Dados do orcamento invalidos.';
  end if;
  if jsonb_typeof(v_itens) <> 'array' then
    raise exception 'Itens do orcamento invalidos.';
  end if;

  -- Two sends of one operation wait for each other here.
  perform pg_advisory_xact_lock(hashtextextended('operacao:' || p_empresa_id || ':' || p_operacao_id, 0));
  v_hash := md5(jsonb_build_array(p_orcamento - '_offline_pending' - '_offline_operation_id' - '_offline_queue_id',
                                  v_itens)::text);
  select * into v_op from public.operacoes_offline_aplicadas
  where empresa_id = p_empresa_id and operacao_id = p_operacao_id;
  v_repetida := found;
  if v_repetida and v_op.recurso <> 'ORCAMENTO' then
    raise exception 'Operacao ja aplicada a outro registro.';
  end if;
  if v_repetida and v_op.conteudo_hash = v_hash then
    return v_op.resultado;
  end if;

  v_id := coalesce(public.os_ler_uuid(p_orcamento -> 'id', 'id'), v_op.registro_id, gen_random_uuid());
  if v_repetida and v_op.registro_id is distinct from v_id then
    raise exception 'Operacao ja aplicada a outro orcamento.';
  end if;
  select * into v_antigo from public.orcamentos where id = v_id for update;
  v_existe := found;
  if v_existe and v_antigo.empresa_id <> p_empresa_id then
    raise exception 'Orcamento nao encontrado.' using errcode = 'PT404';
  end if;
  if v_existe and v_antigo.status = 'CONVERTIDO' then
    raise exception 'Orcamento convertido em OS nao pode ser alterado.';
  end if;
  -- An edit made on a device from an older copy; a resend of this same operation is no conflict with the
  -- result its own first application left.
  if v_existe and p_base_updated_at is not null and v_antigo.updated_at <> p_base_updated_at
     and not (v_repetida and (v_op.resultado ->> 'updated_at')::timestamptz = v_antigo.updated_at) then
    raise exception 'Orcamento alterado em outro aparelho. Atualize a tela e refaca a edicao.' using errcode = 'PT409';
  end if;

  v_status := upper(coalesce(nullif(btrim(p_orcamento ->> 'status'), ''), 'RASCUNHO'));
  if v_status not in ('RASCUNHO', 'ENVIADO', 'APROVADO', 'RECUSADO', 'EXPIRADO') then
    raise exception 'Status de orcamento invalido: %.', left(v_status, 40);
  end if;
  v_cliente := public.os_ler_uuid(p_orcamento -> 'cliente_id', 'cliente_id');
  if v_cliente is null then
    raise exception 'Selecione o cliente do orcamento.';
  end if;
  if not exists (select 1 from public.clientes c where c.id = v_cliente and c.empresa_id = p_empresa_id) then
    raise exception 'Cliente nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  v_forma := public.os_ler_uuid(p_orcamento -> 'forma_pagamento_id', 'forma_pagamento_id');
  if v_forma is not null
     and not exists (select 1 from public.formas_pagamento f where f.id = v_forma and f.empresa_id = p_empresa_id) then
    raise exception 'Forma de pagamento nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  v_titulo := nullif(btrim(p_orcamento ->> 'titulo'), '');
  if v_titulo is null then
    raise exception 'Informe o titulo do orcamento.';
  end if;
  v_validade := public.os_ler_data(p_orcamento -> 'validade_ate', 'validade');
  if v_validade is null then
    raise exception 'Informe a validade do orcamento.';
  end if;
  v_exibir := case jsonb_typeof(p_orcamento -> 'exibir_valores_unitarios')
                when 'boolean' then (p_orcamento ->> 'exibir_valores_unitarios')::boolean
                when 'null' then true end;
  if v_exibir is null and p_orcamento ? 'exibir_valores_unitarios' then
    raise exception 'Valor invalido em exibir_valores_unitarios.';
  end if;
  v_exibir := coalesce(v_exibir, true);
  v_desconto := round(coalesce(public.os_ler_numero(p_orcamento -> 'desconto_valor', 'desconto'), 0), 2);
  if v_desconto < 0 then
    raise exception 'O desconto nao pode ser negativo.';
  end if;

  -- Lines keep the order they were sent in; totals are summed in cents.
  for v_linha, v_posicao in select value, ordinality - 1 from jsonb_array_elements(v_itens) with ordinality loop
    if jsonb_typeof(v_linha) <> 'object' then
      raise exception 'Item do orcamento invalido.';
    end if;
    v_tipo := upper(nullif(btrim(v_linha ->> 'tipo'), ''));
    v_item := public.os_ler_uuid(v_linha -> 'item_ref_id', 'item_ref_id');
    if v_tipo = 'SERVICO' then
      select s.nome into v_nome from public.servicos s where s.id = v_item and s.empresa_id = p_empresa_id;
      if not found then
        raise exception 'Servico nao encontrado nesta empresa.' using errcode = '42501';
      end if;
    elsif v_tipo = 'PRODUTO' then
      select p.nome into v_nome from public.produtos p where p.id = v_item and p.empresa_id = p_empresa_id;
      if not found then
        raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
      end if;
    else
      raise exception 'Tipo de item invalido: %.', left(coalesce(v_tipo, ''), 40);
    end if;
    v_qtd := round(public.os_ler_numero(v_linha -> 'quantidade', 'quantidade'), 3);
    v_unit := round(public.os_ler_numero(v_linha -> 'valor_unitario', 'valor unitario'), 2);
    v_custo := round(coalesce(public.os_ler_numero(v_linha -> 'custo_unitario', 'custo unitario'), 0), 4);
    if v_qtd is null or v_qtd <= 0 then
      raise exception 'A quantidade de cada item deve ser maior que zero.';
    end if;
    if v_unit is null or v_unit < 0 then
      raise exception 'O valor unitario de cada item deve ser zero ou maior.';
    end if;
    if v_custo < 0 then
      raise exception 'O custo unitario de cada item deve ser zero ou maior.';
    end if;
    v_subtotal := v_subtotal + round(v_qtd * v_unit, 2);
    v_linhas := v_linhas || jsonb_build_object(
      'empresa_id', p_empresa_id, 'orcamento_id', v_id, 'tipo', v_tipo, 'item_ref_id', v_item,
      'descricao', coalesce(nullif(btrim(v_linha ->> 'descricao'), ''), v_nome),
      'quantidade', v_qtd, 'valor_unitario', v_unit, 'valor_total', round(v_qtd * v_unit, 2),
      'custo_unitario', v_custo, 'observacao', nullif(btrim(v_linha ->> 'observacao'), ''), 'ordem', v_posicao);
  end loop;

  if v_existe then
    update public.orcamentos set
      cliente_id = v_cliente, forma_pagamento_id = v_forma, exibir_valores_unitarios = v_exibir,
      titulo = v_titulo, descricao = nullif(btrim(p_orcamento ->> 'descricao'), ''),
      introducao_orcamento = nullif(btrim(p_orcamento ->> 'introducao_orcamento'), ''),
      condicoes_comerciais = nullif(btrim(p_orcamento ->> 'condicoes_comerciais'), ''),
      texto_garantia = nullif(btrim(p_orcamento ->> 'texto_garantia'), ''),
      status = v_status, validade_ate = v_validade, subtotal = v_subtotal, desconto_valor = v_desconto,
      valor_total = greatest(v_subtotal - v_desconto, 0)
    where id = v_id;
    delete from public.orcamento_itens where orcamento_id = v_id;
  else
    insert into public.orcamentos (
      id, empresa_id, numero, cliente_id, forma_pagamento_id, exibir_valores_unitarios, titulo, descricao,
      introducao_orcamento, condicoes_comerciais, texto_garantia, status, validade_ate, subtotal, desconto_valor,
      valor_total)
    values (
      v_id, p_empresa_id, 0, v_cliente, v_forma, v_exibir, v_titulo, nullif(btrim(p_orcamento ->> 'descricao'), ''),
      nullif(btrim(p_orcamento ->> 'introducao_orcamento'), ''),
      nullif(btrim(p_orcamento ->> 'condicoes_comerciais'), ''),
      nullif(btrim(p_orcamento ->> 'texto_garantia'), ''), v_status, v_validade, v_subtotal, v_desconto,
      greatest(v_subtotal - v_desconto, 0));
  end if;

  insert into public.orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade,
                                      valor_unitario, valor_total, custo_unitario, observacao, ordem)
  select empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade, valor_unitario, valor_total,
         custo_unitario, observacao, ordem
  from jsonb_populate_recordset(null::public.orcamento_itens, v_linhas);

  select to_jsonb(o) into v_resultado from public.orcamentos o where o.id = v_id;
  insert into public.operacoes_offline_aplicadas as a (empresa_id, operacao_id, recurso, registro_id,
                                                       conteudo_hash, resultado)
  values (p_empresa_id, p_operacao_id, 'ORCAMENTO', v_id, v_hash, v_resultado)
  on conflict (empresa_id, operacao_id) do update
    set conteudo_hash = excluded.conteudo_hash, resultado = excluded.resultado, atualizada_em = now();
  return v_resultado;
end
$$;

CREATE FUNCTION public.sincronizar_orcamento_offline(p_operacao_id uuid, p_orcamento jsonb, p_itens jsonb DEFAULT '[]'::jsonb, p_base_updated_at timestamp with time zone DEFAULT NULL::timestamp with time zone) RETURNS jsonb
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.salvar_orcamento(p_operacao_id, p_orcamento, p_itens, p_base_updated_at)
$$;
