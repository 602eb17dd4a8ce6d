-- Funcoes de ordens. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.ordens_servico_numerar() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.ordens_servico_status_alterado() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
  if tg_op = 'UPDATE' and old.status = 'CANCELADA' then
    perform public.os_restaurar_parcelas(new.id);
  end if;
  return null;
end
$$;

CREATE FUNCTION public.os_adicionar_meses(p_data date, p_meses integer) RETURNS date
    LANGUAGE sql IMMUTABLE
    AS $$
  select (p_data + make_interval(months => p_meses))::date
$$;

CREATE FUNCTION public.os_formatar_quantidade(p numeric) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select case when p = trunc(p) then trunc(p)::text || '.0' else trim_scale(p)::text end
$$;

CREATE FUNCTION public.os_gerar_parcelas(p_ordem_id uuid, p_parcelas integer, p_primeiro_vencimento date) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
         'OS ' || v_ordem.numero_os || ' - Parcela ' || p.numero || '/' || p_parcelas,
         public.os_adicionar_meses(p_primeiro_vencimento, p.numero - 1), p.valor, 0, 'PENDENTE', true
  from public.os_valor_parcelas(v_ordem.valor_final, p_parcelas) p
  order by p.numero;
end
$$;

CREATE FUNCTION public.os_ler_data(p_valor jsonb, p_campo text) RETURNS date
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.os_ler_numero(p_valor jsonb, p_campo text) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $_$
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
$_$;

CREATE FUNCTION public.os_ler_uuid(p_valor jsonb, p_campo text) RETURNS uuid
    LANGUAGE plpgsql IMMUTABLE
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.os_pode_salvar_ordem(p_ordem_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.os_quantidade_texto(p_valor numeric) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select case when t like '%.%' then t else t || '.0' end from (select trim_scale(p_valor)::text as t) x
$$;

CREATE FUNCTION public.os_restaurar_parcelas(p_ordem_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_ordem public.ordens_servico;
  v_ultimo timestamptz;
  v_quantidade integer;
  v_primeiro date;
begin
  select * into v_ordem from public.ordens_servico where id = p_ordem_id;
  if not found or v_ordem.status = 'CANCELADA' or v_ordem.tipo_recebimento is distinct from 'A_PRAZO'
     or v_ordem.valor_final <= 0 then
    return;
  end if;
  if exists (select 1 from public.contas_receber cr
             where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and cr.ativo
               and upper(cr.status) not in ('RECEBIDO', 'PARCIAL') and coalesce(cr.valor_recebido, 0) = 0) then
    return; -- still owes what it owed
  end if;
  if exists (select 1 from public.contas_receber cr
             where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and cr.ativo) then
    select max(cr.created_at) into v_ultimo from public.contas_receber cr
    where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and not cr.ativo
      and cr.status = 'CANCELADO';
    insert into public.contas_receber (empresa_id, cliente_id, conta_id, ordem_servico_id, descricao, vencimento,
                                       valor_total, valor_recebido, status, ativo)
    select cr.empresa_id, v_ordem.cliente_id, v_ordem.conta_id, cr.ordem_servico_id, cr.descricao, cr.vencimento,
           cr.valor_total, 0, 'PENDENTE', true
    from public.contas_receber cr
    where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and not cr.ativo
      and cr.status = 'CANCELADO' and cr.created_at = v_ultimo
    order by cr.vencimento;
    return;
  end if;
  select max(cr.created_at) into v_ultimo from public.contas_receber cr
  where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id;
  select count(*), min(cr.vencimento) into v_quantidade, v_primeiro from public.contas_receber cr
  where cr.ordem_servico_id = p_ordem_id and cr.empresa_id = v_ordem.empresa_id and cr.created_at = v_ultimo;
  if v_quantidade = 0 then
    v_quantidade := 1;
    v_primeiro := public.hoje_local();
  end if;
  perform public.os_gerar_parcelas(p_ordem_id, least(v_quantidade, 120), v_primeiro);
end
$$;

CREATE FUNCTION public.os_valor_parcelas(p_total numeric, p_parcelas integer) RETURNS TABLE(numero integer, valor numeric)
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select k, ((c.centavos / p_parcelas + case when k <= c.centavos % p_parcelas then 1 else 0 end) / 100.0)::numeric(14, 2)
  from (select round(p_total * 100)::bigint as centavos) c, generate_series(1, p_parcelas) k
$$;

CREATE FUNCTION public.os_verificar_direito_salvar(p_operacao_id uuid, p_ordem jsonb) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.salvar_ordem_servico(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb DEFAULT '[]'::jsonb, p_produtos jsonb DEFAULT '[]'::jsonb, p_financeiro jsonb DEFAULT NULL::jsonb, p_base_updated_at timestamp with time zone DEFAULT NULL::timestamp with time zone) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.salvar_ordem_servico_interno(p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb, p_produtos jsonb, p_financeiro jsonb, p_base_updated_at timestamp with time zone) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.sincronizar_os_offline(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb DEFAULT '[]'::jsonb, p_produtos jsonb DEFAULT '[]'::jsonb, p_financeiro jsonb DEFAULT NULL::jsonb, p_base_updated_at timestamp with time zone DEFAULT NULL::timestamp with time zone) RETURNS jsonb
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.salvar_ordem_servico(p_operacao_id, p_ordem, p_servicos, p_produtos, p_financeiro, p_base_updated_at)
$$;

CREATE FUNCTION public.sync_financeiro_ordem_servico(p_ordem_servico_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.sync_financeiro_ordem_servico_interno(p_ordem_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if exists (select 1 from public.ordens_servico o
             join public.contas_receber cr on cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id
             where o.id = p_ordem_id and o.status <> 'CANCELADA' and o.tipo_recebimento is distinct from 'A_PRAZO'
               and cr.ativo
               and (upper(cr.status) in ('RECEBIDO', 'PARCIAL') or coalesce(cr.valor_recebido, 0) > 0)) then
    raise exception
      'Esta OS ja possui parcela recebida. Cancele ou ajuste as parcelas manualmente em Contas a Receber.';
  end if;
  update public.contas_receber cr set ativo = false, status = 'CANCELADO'
  from public.ordens_servico o
  where o.id = p_ordem_id and cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id and cr.ativo
    and (o.status = 'CANCELADA' or o.tipo_recebimento is distinct from 'A_PRAZO' or o.valor_final <= 0)
    and upper(cr.status) not in ('RECEBIDO', 'PARCIAL') and coalesce(cr.valor_recebido, 0) = 0;
end
$$;
