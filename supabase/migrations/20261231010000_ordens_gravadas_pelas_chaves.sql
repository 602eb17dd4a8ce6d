-- What a key writes of an order is what it reads of it, and stock is checked on every save:
--   saving an order   ordens_servico any; agenda the orders of the appointments it sees, keeping one it sees; orcamentos
--                     the orders its quotes became. The stored order is the one the id names and the one the
--                     operation id was applied to: each must be one the caller may save.
--   stock             every save (new, edit, reopening, a reused operation id, a conversion, the device's queue) asks
--                     of each product no more than stock can still give beyond what the order already holds.
--   order photos      read by who reads the order, written by who may save it (bench orders have no photos).
--   estoque_saldos    also orcamentos, whose screen checks stock before converting a quote.

-- Whether the caller sees the appointment, as the appointments' own policy decides.
create function public.agendamento_visivel(p_agendamento_id uuid) returns boolean
  language sql stable security definer
  set search_path = ''
as $$
  select exists (select 1 from public.agendamentos a
                 where a.id = p_agendamento_id and a.empresa_id = public.current_empresa_id()
                   and (public.ve_agenda_de_todos() or a.tecnico_id = public.current_empresa_usuario_id()))
$$;
revoke all on function public.agendamento_visivel(uuid) from public, anon, authenticated, service_role;

-- Whether the caller may save this stored order: any with the orders' key; with the agenda key an order of an
-- appointment it sees; with the quotes key the order one of the company's quotes became.
create function public.os_pode_salvar_ordem(p_ordem_id uuid) returns boolean
  language sql stable security definer
  set search_path = ''
as $$
  select public.current_empresa_id() is not null
     and (public.has_permissao('ordens_servico')
          or exists (select 1 from public.ordens_servico o
                     where o.id = p_ordem_id and o.empresa_id = public.current_empresa_id()
                       and ((o.agendamento_id is not null and public.has_permissao('agenda')
                             and public.agendamento_visivel(o.agendamento_id))
                            or (public.has_permissao('orcamentos')
                                and exists (select 1 from public.orcamentos q
                                            where q.ordem_servico_id = o.id and q.empresa_id = o.empresa_id)))))
$$;
revoke all on function public.os_pode_salvar_ordem(uuid) from public, anon, authenticated, service_role;

drop function public.os_verificar_direito_salvar(jsonb);
create function public.os_verificar_direito_salvar(p_operacao_id uuid, p_ordem jsonb) returns uuid
  language plpgsql stable security definer
  set search_path = ''
as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_agendamento uuid;
  v_id uuid;
  v_guardadas uuid[];
  v_ordem uuid;
begin
  if auth.uid() is null or v_empresa is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if p_ordem is null or jsonb_typeof(p_ordem) <> 'object' then
    raise exception 'Dados da OS invalidos.';
  end if;
  if public.os_ler_uuid(p_ordem -> 'empresa_id', 'empresa_id') is distinct from v_empresa
     and nullif(btrim(p_ordem ->> 'empresa_id'), '') is not null then
    raise exception 'A OS pertence a outra empresa.' using errcode = '42501';
  end if;
  if public.has_permissao('ordens_servico') then
    return v_empresa;
  end if;
  v_id := public.os_ler_uuid(p_ordem -> 'id', 'id');
  v_agendamento := public.os_ler_uuid(p_ordem -> 'agendamento_id', 'agendamento_id');
  -- The appointment the order will have is one the caller sees.
  if v_agendamento is not null and not public.agendamento_visivel(v_agendamento) then
    raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
  end if;
  -- What the save may overwrite: the order its id names and the one its operation id was applied to.
  select array_agg(o.id) into v_guardadas
  from public.ordens_servico o
  where o.empresa_id = v_empresa
    and (o.id = v_id
         or o.id = (select a.registro_id from public.operacoes_offline_aplicadas a
                    where a.empresa_id = v_empresa and a.operacao_id = p_operacao_id
                      and a.recurso = 'ORDEM_SERVICO'));
  if v_guardadas is null then
    -- A new order: the agenda key makes it from an appointment it sees.
    if public.has_permissao('agenda') and v_agendamento is not null then
      return v_empresa;
    end if;
    raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
  end if;
  foreach v_ordem in array v_guardadas loop
    if not public.os_pode_salvar_ordem(v_ordem) then
      raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
    end if;
    -- The agenda key keeps its order on an appointment; the quotes key keeps the order its quote became.
    if v_agendamento is null and not (public.has_permissao('orcamentos') and exists (
         select 1 from public.orcamentos q where q.ordem_servico_id = v_ordem and q.empresa_id = v_empresa)) then
      raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
    end if;
  end loop;
  return v_empresa;
end
$$;
revoke all on function public.os_verificar_direito_salvar(uuid, jsonb) from public, anon, authenticated, service_role;

-- A save asks of each product no more than stock can still give (what it holds less what open orders hold)
-- beyond what the order already holds: an open order its lines, a concluded one what it took. The new content
-- holds nothing when cancelled, or inactive and not concluded. Only what a save adds is checked, so lowering a
-- quantity always passes. The products are locked first, so two saves at once see each other.
drop function public.os_verificar_estoque(uuid, uuid, jsonb, jsonb);
create function public.os_verificar_estoque(p_empresa_id uuid, p_ordem_id uuid, p_status text, p_ativo boolean,
                                            p_produtos jsonb)
  returns void
  language plpgsql security definer
  set search_path = ''
as $$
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
revoke all on function public.os_verificar_estoque(uuid, uuid, text, boolean, jsonb)
  from public, anon, authenticated, service_role;

create or replace function public.salvar_ordem_servico(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb default '[]'::jsonb,
                                                       p_produtos jsonb default '[]'::jsonb,
                                                       p_financeiro jsonb default null::jsonb,
                                                       p_base_updated_at timestamp with time zone default null)
  returns jsonb
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_empresa uuid;
begin
  perform public.documento_verificar_linhas(
    coalesce(nullif(p_servicos, 'null'::jsonb), '[]'::jsonb) || coalesce(nullif(p_produtos, 'null'::jsonb), '[]'::jsonb),
    'Uma ordem de serviço');
  v_empresa := public.os_verificar_direito_salvar(p_operacao_id, p_ordem);
  return public.salvar_ordem_servico_interno(v_empresa, p_operacao_id, p_ordem, p_servicos, p_produtos, p_financeiro,
                                             p_base_updated_at);
end
$$;

create or replace function public.salvar_ordem_servico_interno(p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) RETURNS jsonb
  language plpgsql security definer
  set search_path = ''
as $$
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
  -- Stock gives what this save adds to what the order, locked above, already holds; its writes below are not
  -- checked again with the lines they replace.
  perform public.os_verificar_estoque(p_empresa_id, v_id, v_status, v_ativo, v_produtos);
  perform set_config('vantiro.os_estoque_conferido', v_id::text, true);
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

-- An order's receivables are brought in line with it by who may save it.
create or replace function public.sync_financeiro_ordem_servico(p_ordem_servico_id uuid) returns void
  language plpgsql security definer
  set search_path = ''
as $$
begin
  if auth.uid() is null or public.current_empresa_id() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if not exists (select 1 from public.ordens_servico o
                 where o.id = p_ordem_servico_id and o.empresa_id = public.current_empresa_id()) then
    raise exception 'OS nao encontrada.' using errcode = 'PT404';
  end if;
  if not public.os_pode_salvar_ordem(p_ordem_servico_id) then
    raise exception 'Sem permissao para alterar ordens de servico.' using errcode = '42501';
  end if;
  perform public.sync_financeiro_ordem_servico_interno(p_ordem_servico_id);
end
$$;

-- An order reopened or switched on by a write of its status alone (the list's quick change) asks stock for its lines
-- again, as a save would.
create function public.ordens_servico_estoque_ao_reabrir() returns trigger
  language plpgsql security definer
  set search_path = ''
as $$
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
revoke all on function public.ordens_servico_estoque_ao_reabrir() from public, anon, authenticated, service_role;
create trigger ordens_servico_estoque_ao_reabrir before update of status, ativo on public.ordens_servico
  for each row execute function public.ordens_servico_estoque_ao_reabrir();

-- Photos of an order: read by who reads the order (its own policy decides; the orders' key reads them all, also
-- of an order not yet sent), products' by every employee.
create function public.fotos_operacao_legivel(p_tipo text, p_registro_id text) returns boolean
  language sql stable
  set search_path = ''
as $$
  select case when upper(p_tipo) = 'PRODUTO' then true
              when upper(p_tipo) <> 'ORDEM_SERVICO' then false
              when public.has_permissao('ordens_servico') then true
              when p_registro_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              else exists (select 1 from public.ordens_servico o where o.id = p_registro_id::uuid) end
$$;
revoke all on function public.fotos_operacao_legivel(text, text) from public, anon, authenticated, service_role;
grant execute on function public.fotos_operacao_legivel(text, text) to authenticated, service_role;

-- Photos of an order are written by who may save it; products' by the products' key.
create function public.pode_editar_fotos_operacao(p_tipo text, p_registro_id text) returns boolean
  language sql stable security definer
  set search_path = ''
as $$
  select case when upper(p_tipo) = 'PRODUTO' then public.has_permissao('produtos')
              when upper(p_tipo) <> 'ORDEM_SERVICO' then false
              when public.has_permissao('ordens_servico') then true
              when p_registro_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              else public.os_pode_salvar_ordem(p_registro_id::uuid) end
$$;
revoke all on function public.pode_editar_fotos_operacao(text, text) from public, anon, authenticated, service_role;
grant execute on function public.pode_editar_fotos_operacao(text, text) to authenticated, service_role;

drop policy fotos_operacao_select on public.fotos_operacao;
create policy fotos_operacao_select on public.fotos_operacao for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and public.fotos_operacao_legivel(entidade_tipo, entidade_id::text));
drop policy fotos_operacao_insert on public.fotos_operacao;
create policy fotos_operacao_insert on public.fotos_operacao for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and public.pode_editar_fotos_operacao(entidade_tipo, entidade_id::text));
drop policy fotos_operacao_update on public.fotos_operacao;
create policy fotos_operacao_update on public.fotos_operacao for update to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and public.pode_editar_fotos_operacao(entidade_tipo, entidade_id::text))
  with check (empresa_id = (select public.current_empresa_id())
              and public.pode_editar_fotos_operacao(entidade_tipo, entidade_id::text));
drop policy fotos_operacao_delete on public.fotos_operacao;
create policy fotos_operacao_delete on public.fotos_operacao for delete to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and public.pode_editar_fotos_operacao(entidade_tipo, entidade_id::text));

drop policy fotos_operacao_objetos_select on storage.objects;
create policy fotos_operacao_objetos_select on storage.objects for select to authenticated
  using (bucket_id = 'fotos-operacao'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.fotos_operacao_legivel((storage.foldername(name))[2], (storage.foldername(name))[3]));
drop policy fotos_operacao_objetos_insert on storage.objects;
create policy fotos_operacao_objetos_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'fotos-operacao'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3]));
drop policy fotos_operacao_objetos_update on storage.objects;
create policy fotos_operacao_objetos_update on storage.objects for update to authenticated
  using (bucket_id = 'fotos-operacao'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3]))
  with check (bucket_id = 'fotos-operacao'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3]));
drop policy fotos_operacao_objetos_delete on storage.objects;
create policy fotos_operacao_objetos_delete on storage.objects for delete to authenticated
  using (bucket_id = 'fotos-operacao'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.pode_editar_fotos_operacao((storage.foldername(name))[2], (storage.foldername(name))[3]));

drop function public.pode_editar_fotos_operacao(text);

create or replace function public.estoque_saldos_legiveis() returns boolean
  language sql stable security definer
  set search_path = ''
as $$
  select public.has_permissao('estoque') or public.has_permissao('ordens_servico') or public.has_permissao('agenda')
      or public.has_permissao('orcamentos') or (select auth.role()) = 'service_role'
$$;
