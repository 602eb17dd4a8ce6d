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
         'OS ' || v_ordem.id || ' - Parcela ' || p.numero || '/' || p_parcelas,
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

CREATE FUNCTION public.os_verificar_direito_salvar(p_ordem jsonb) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
    select o.agendamento_id into v_agendamento_atual from public.ordens_servico o
    where o.id = v_id and o.empresa_id = v_empresa;
    if not found or v_agendamento_atual is not null then
      return v_empresa;
    end if;
  end if;
  raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
end
$$;

CREATE FUNCTION public.sincronizar_os_offline(p_operacao_id uuid, p_ordem jsonb, p_servicos jsonb DEFAULT '[]'::jsonb, p_produtos jsonb DEFAULT '[]'::jsonb, p_financeiro jsonb DEFAULT NULL::jsonb, p_base_updated_at timestamp with time zone DEFAULT NULL::timestamp with time zone) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  return public.salvar_ordem_servico_interno(public.os_verificar_direito_salvar(p_ordem), p_operacao_id, p_ordem,
                                             p_servicos, p_produtos, p_financeiro, p_base_updated_at);
end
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
  if not (public.has_permissao('ordens_servico') or public.has_permissao('agenda')) then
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
  update public.contas_receber cr set ativo = false, status = 'CANCELADO'
  from public.ordens_servico o
  where o.id = p_ordem_id and cr.ordem_servico_id = o.id and cr.empresa_id = o.empresa_id and cr.ativo
    and (o.status = 'CANCELADA' or o.tipo_recebimento is distinct from 'A_PRAZO' or o.valor_final <= 0)
    and upper(cr.status) not in ('RECEBIDO', 'PARCIAL') and coalesce(cr.valor_recebido, 0) = 0;
end
$$;
