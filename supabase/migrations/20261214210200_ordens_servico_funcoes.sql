-- Saving a service order in one transaction (online, or a save queued on a device), the status trigger that
-- moves stock and keeps the receivables in line, and the instalment rules.
-- Errors meant for the user are raised with P0001 (bad input), 42501 (rights), PT404 and PT409 (stale edit).

-- Reading the payload: a number is a JSON number or a text with a point as decimal separator; anything else is
-- refused under the field's name rather than read as 0.
create function public.os_ler_numero(p_valor jsonb, p_campo text) returns numeric
language plpgsql immutable set search_path = '' as $$
declare
  v_texto text;
begin
  if p_valor is null or jsonb_typeof(p_valor) = 'null' then
    return null;
  end if;
  v_texto := btrim(p_valor #>> '{}');
  if jsonb_typeof(p_valor) = 'string' and v_texto = '' then
    return null;
  end if;
  if jsonb_typeof(p_valor) in ('number', 'string') and v_texto ~ '^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$' then
    return v_texto::numeric;
  end if;
  raise exception 'Valor invalido em %: %.', p_campo, left(v_texto, 40);
end
$$;

create function public.os_ler_data(p_valor jsonb, p_campo text) returns date
language plpgsql immutable set search_path = '' as $$
declare
  v_texto text := nullif(btrim(p_valor #>> '{}'), '');
begin
  if v_texto is null then
    return null;
  end if;
  if v_texto ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}' then
    begin
      return left(v_texto, 10)::date;
    exception when others then
      null;
    end;
  end if;
  raise exception 'Data invalida em %: %.', p_campo, left(v_texto, 40);
end
$$;

create function public.os_ler_uuid(p_valor jsonb, p_campo text) returns uuid
language plpgsql immutable set search_path = '' as $$
declare
  v_texto text := nullif(btrim(p_valor #>> '{}'), '');
begin
  if v_texto is null then
    return null;
  end if;
  return v_texto::uuid;
exception when invalid_text_representation then
  raise exception 'Identificador invalido em %.', p_campo;
end
$$;

-- A quantity as the stock message writes it: the shortest decimal text, a whole number with ".0".
create function public.os_formatar_quantidade(p numeric) returns text
language sql immutable set search_path = '' as $$
  select case when p = trunc(p) then trunc(p)::text || '.0' else trim_scale(p)::text end
$$;

-- Instalment k of n: the total in cents split evenly, the first (cents mod n) instalments one cent larger.
create function public.os_valor_parcelas(p_total numeric, p_parcelas integer)
returns table (numero integer, valor numeric)
language sql immutable set search_path = '' as $$
  select k, ((c.centavos / p_parcelas + case when k <= c.centavos % p_parcelas then 1 else 0 end) / 100.0)::numeric(14, 2)
  from (select round(p_total * 100)::bigint as centavos) c, generate_series(1, p_parcelas) k
$$;

-- The same day some months later, or the month's last day when that month is shorter.
create function public.os_adicionar_meses(p_data date, p_meses integer) returns date
language sql immutable set search_path = '' as $$
  select (p_data + make_interval(months => p_meses))::date
$$;

create function public.ordens_servico_numerar() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.ordens_servico_numeracao as n (empresa_id, ultimo_numero)
  values (new.empresa_id,
          coalesce((select max(o.numero_os) from public.ordens_servico o where o.empresa_id = new.empresa_id), 0) + 1)
  on conflict (empresa_id) do update set ultimo_numero = n.ultimo_numero + 1
  returning n.ultimo_numero into new.numero_os;
  new.created_at := now();
  new.updated_at := now();
  return new;
end
$$;
create trigger ordens_servico_numerar before insert on public.ordens_servico
  for each row execute function public.ordens_servico_numerar();
create trigger ordens_servico_updated_at before update on public.ordens_servico
  for each row execute function public.tocar_updated_at();

-- Takes the order's products out of stock, refusing when a balance would go below zero.
create function public.os_baixar_estoque(p_ordem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_ordem public.ordens_servico;
  v_item record;
  v_anterior numeric;
  v_nome text;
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
    select p.estoque_atual, p.nome into v_anterior, v_nome
    from public.produtos p where p.id = v_item.produto_id and p.empresa_id = v_ordem.empresa_id
    for update;
    if not found then
      raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
    end if;
    if v_anterior - v_item.quantidade < 0 then
      raise exception 'O produto % nao possui estoque disponivel. Disponivel: %, necessario: %.', v_nome,
        public.os_formatar_quantidade(v_anterior), public.os_formatar_quantidade(v_item.quantidade);
    end if;
    update public.produtos set estoque_atual = v_anterior - v_item.quantidade where id = v_item.produto_id;
    insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                           estoque_posterior, origem_tipo, origem_id, observacao)
    values (v_ordem.empresa_id, v_item.produto_id, 'SAIDA_OS', v_item.quantidade, v_anterior,
            v_anterior - v_item.quantidade, 'ORDEM_SERVICO', p_ordem_id, 'OS ' || v_ordem.numero_os);
  end loop;
  update public.ordens_servico set estoque_baixado = true where id = p_ordem_id;
end
$$;

-- Puts back what the order's exits took out and earlier returns have not yet put back (the lines may have
-- changed since the conclusion, the movements have not).
create function public.os_estornar_estoque(p_ordem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_ordem public.ordens_servico;
  v_item record;
  v_anterior numeric;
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
    group by m.produto_id
    having sum(case when m.tipo = 'SAIDA_OS' then m.quantidade else -m.quantidade end) > 0
    order by m.produto_id
  loop
    select p.estoque_atual into v_anterior from public.produtos p where p.id = v_item.produto_id for update;
    if found then
      update public.produtos set estoque_atual = v_anterior + v_item.quantidade where id = v_item.produto_id;
      insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                             estoque_posterior, origem_tipo, origem_id, observacao)
      values (v_ordem.empresa_id, v_item.produto_id, 'ENTRADA_ESTORNO_OS', v_item.quantidade, v_anterior,
              v_anterior + v_item.quantidade, 'ORDEM_SERVICO', p_ordem_id, 'OS ' || v_ordem.numero_os);
    end if;
  end loop;
  if v_ordem.estoque_baixado then
    update public.ordens_servico set estoque_baixado = false where id = p_ordem_id;
  end if;
end
$$;

-- Cancels the unreceived instalments of an order that no longer owes them (not "A_PRAZO", cancelled, or at
-- total 0). Received ones stay for the finance screens to settle. Running it again changes nothing.
create function public.sync_financeiro_ordem_servico_interno(p_ordem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  update public.contas_receber cr set ativo = false, status = 'CANCELADO'
  from public.ordens_servico o
  where o.id = p_ordem_id and cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id and cr.ativo
    and (o.status = 'CANCELADA' or o.tipo_recebimento is distinct from 'A_PRAZO' or o.valor_final <= 0)
    and upper(cr.status) not in ('RECEBIDO', 'PARCIAL') and coalesce(cr.valor_recebido, 0) = 0;
end
$$;

-- Every writer of the status (the save, the quick status change, a quote's conversion) gets the stock and
-- the receivables in its own transaction.
create function public.ordens_servico_status_alterado() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and new.status is not distinct from old.status then
    return null;
  end if;
  if new.status = 'CONCLUIDA' then
    perform public.os_baixar_estoque(new.id);
  elsif tg_op = 'UPDATE' and old.status = 'CONCLUIDA' then
    perform public.os_estornar_estoque(new.id);
  end if;
  perform public.sync_financeiro_ordem_servico_interno(new.id);
  return null;
end
$$;
create trigger ordens_servico_status_alterado after insert or update of status on public.ordens_servico
  for each row execute function public.ordens_servico_status_alterado();

-- Replaces an "A_PRAZO" order's instalments. With something already received the set stays as it is: a save
-- that leaves count, first due date, total, customer and account unchanged goes through, any other is refused.
create function public.os_gerar_parcelas(p_ordem_id uuid, p_parcelas integer, p_primeiro_vencimento date)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_ordem public.ordens_servico;
  v_atuais record;
begin
  select * into v_ordem from public.ordens_servico where id = p_ordem_id;
  select count(*) as quantidade,
         min(cr.vencimento) as primeiro,
         coalesce(sum(cr.valor_total), 0) as total,
         coalesce(bool_and(cr.cliente_id is not distinct from v_ordem.cliente_id
                           and cr.conta_id is not distinct from v_ordem.conta_id), true) as mesmos_destinos,
         coalesce(bool_or(upper(cr.status) in ('RECEBIDO', 'PARCIAL') or coalesce(cr.valor_recebido, 0) > 0),
                  false) as recebido
    into v_atuais
  from public.contas_receber cr
  where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and cr.ativo;

  if v_atuais.recebido then
    if v_atuais.quantidade = p_parcelas and v_atuais.primeiro = p_primeiro_vencimento
       and v_atuais.total = v_ordem.valor_final and v_atuais.mesmos_destinos then
      return;
    end if;
    raise exception
      'Esta OS ja possui parcela recebida. Cancele ou ajuste as parcelas manualmente em Contas a Receber.';
  end if;

  update public.contas_receber set ativo = false, status = 'CANCELADO'
  where ordem_servico_id = p_ordem_id and empresa_id = v_ordem.empresa_id and ativo;

  insert into public.contas_receber (empresa_id, cliente_id, conta_id, ordem_servico_id, descricao, vencimento,
                                     valor_total, valor_recebido, status, ativo)
  select v_ordem.empresa_id, v_ordem.cliente_id, v_ordem.conta_id, v_ordem.id,
         'OS ' || v_ordem.id || ' - Parcela ' || p.numero || '/' || p_parcelas,
         public.os_adicionar_meses(p_primeiro_vencimento, p.numero - 1), p.valor, 0, 'PENDENTE', true
  from public.os_valor_parcelas(v_ordem.valor_final, p_parcelas) p
  order by p.numero;
end
$$;

-- The save itself, for callers that have already checked the caller's rights for p_empresa_id: the online
-- save, the queued save and a quote's conversion. One transaction; the answer is the stored order row.
-- A repeated operation id with the same content answers the first result without writing; with changed
-- content (an edit made on the device after a failed attempt) it saves the order again.
create function public.salvar_ordem_servico_interno(
  p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb,
  p_base_updated_at timestamptz)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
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
  if v_repetida and v_op.registro_id is distinct from v_id then
    raise exception 'Operacao ja aplicada a outra OS.';
  end if;
  select * into v_antiga from public.ordens_servico where id = v_id for update;
  v_existe := found;
  if v_existe and v_antiga.empresa_id <> p_empresa_id then
    raise exception 'OS nao encontrada.' using errcode = 'PT404';
  end if;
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
    v_unit := round(public.os_ler_numero(v_linha -> 'valor_unitario', 'valor unitario do servico'), 4);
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
    v_unit := round(public.os_ler_numero(v_linha -> 'valor_unitario', 'valor unitario do produto'), 4);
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

  -- A concluded order is written as open first and concluded again at the end, so the status trigger puts
  -- its stock back and takes the current lines out.
  v_status_inicial := case when v_status = 'CONCLUIDA' then 'ABERTA' else v_status end;
  if v_existe then
    if v_antiga.status = 'CONCLUIDA' and v_status = 'CONCLUIDA' then
      update public.ordens_servico set status = 'ABERTA' where id = v_id;
    end if;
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

  if v_status = 'CONCLUIDA' then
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

-- Who may save an order: holders of `ordens_servico`, or of `agenda` for an order made from an appointment.
-- Answers the caller's company.
create function public.os_verificar_direito_salvar(p_ordem jsonb) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_id uuid;
  v_agendamento_atual uuid;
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
  if public.has_permissao('agenda') and nullif(btrim(p_ordem ->> 'agendamento_id'), '') is not null then
    v_id := public.os_ler_uuid(p_ordem -> 'id', 'id');
    select o.agendamento_id into v_agendamento_atual from public.ordens_servico o where o.id = v_id;
    if not found or v_agendamento_atual is not null then
      return v_empresa;
    end if;
  end if;
  raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
end
$$;

create function public.salvar_ordem_servico(
  p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb default '[]', p_produtos jsonb default '[]',
  p_financeiro jsonb default null, p_base_updated_at timestamptz default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
begin
  return public.salvar_ordem_servico_interno(public.os_verificar_direito_salvar(p_ordem), p_operacao_id, p_ordem,
                                             p_servicos, p_produtos, p_financeiro, p_base_updated_at);
end
$$;

-- A save queued on a device: the same rights and the same save.
create function public.sincronizar_os_offline(
  p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb default '[]', p_produtos jsonb default '[]',
  p_financeiro jsonb default null, p_base_updated_at timestamptz default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
begin
  return public.salvar_ordem_servico_interno(public.os_verificar_direito_salvar(p_ordem), p_operacao_id, p_ordem,
                                             p_servicos, p_produtos, p_financeiro, p_base_updated_at);
end
$$;

create function public.sync_financeiro_ordem_servico(p_ordem_servico_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if auth.uid() is null or public.current_empresa_id() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if not exists (select 1 from public.ordens_servico o
                 where o.id = p_ordem_servico_id and o.empresa_id = public.current_empresa_id()) then
    raise exception 'OS nao encontrada.' using errcode = 'PT404';
  end if;
  if not (public.has_permissao('ordens_servico') or public.has_permissao('agenda')) then
    raise exception 'Sem permissao para alterar ordens de servico.' using errcode = '42501';
  end if;
  perform public.sync_financeiro_ordem_servico_interno(p_ordem_servico_id);
end
$$;

revoke all on function public.os_ler_numero(jsonb, text), public.os_ler_data(jsonb, text),
  public.os_ler_uuid(jsonb, text), public.os_formatar_quantidade(numeric), public.os_valor_parcelas(numeric, integer),
  public.os_adicionar_meses(date, integer), public.ordens_servico_numerar(), public.os_baixar_estoque(uuid),
  public.os_estornar_estoque(uuid), public.sync_financeiro_ordem_servico_interno(uuid),
  public.ordens_servico_status_alterado(), public.os_gerar_parcelas(uuid, integer, date),
  public.salvar_ordem_servico_interno(uuid, uuid, jsonb, jsonb, jsonb, jsonb, timestamptz),
  public.os_verificar_direito_salvar(jsonb),
  public.salvar_ordem_servico(uuid, jsonb, jsonb, jsonb, jsonb, timestamptz),
  public.sincronizar_os_offline(uuid, jsonb, jsonb, jsonb, jsonb, timestamptz),
  public.sync_financeiro_ordem_servico(uuid)
  from public, anon, authenticated;
grant execute on function public.salvar_ordem_servico(uuid, jsonb, jsonb, jsonb, jsonb, timestamptz),
  public.sincronizar_os_offline(uuid, jsonb, jsonb, jsonb, jsonb, timestamptz),
  public.sync_financeiro_ordem_servico(uuid)
  to authenticated, service_role;
grant execute on function public.os_valor_parcelas(numeric, integer), public.os_adicionar_meses(date, integer),
  public.salvar_ordem_servico_interno(uuid, uuid, jsonb, jsonb, jsonb, jsonb, timestamptz),
  public.sync_financeiro_ordem_servico_interno(uuid)
  to service_role;
