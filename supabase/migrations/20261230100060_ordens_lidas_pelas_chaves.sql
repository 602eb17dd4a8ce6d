-- Orders, their lines and the signatures were readable by every employee of the company, even one holding no key.
-- Now:
--   ordens_servico (its lines follow it)   ordens_servico, clientes (customer history); agenda for the orders of
--                                           the appointments it sees; orcamentos for the orders its quotes became
--   documento_assinaturas (and the images) whoever reads the signed document
--   contas_receber                          contas_receber, clientes; the other keys only the receivables of the
--                                           orders they read
--   contas                                  also agenda and orcamentos, whose order page picks the account
--   view estoque_saldos                     also agenda (an order made from an appointment checks stock); the
--                                           reservations are summed whatever orders the reader may open
-- An orcamentos holder may save the order its quote became, as an agenda holder saves its appointment's order,
-- and both collect its signature;
-- a new order whose products stock cannot give is refused by the server as the order page refuses it; undoing a
-- sale's stock answers its lines' prices only to who reads sales.

drop policy ordens_servico_select on public.ordens_servico;
create policy ordens_servico_select on public.ordens_servico for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('ordens_servico')) or (select public.has_permissao('clientes'))
              or (agendamento_id is not null and (select public.has_permissao('agenda'))
                  and exists (select 1 from public.agendamentos a
                              where a.id = ordens_servico.agendamento_id and a.empresa_id = ordens_servico.empresa_id))
              or ((select public.has_permissao('orcamentos'))
                  and exists (select 1 from public.orcamentos q
                              where q.ordem_servico_id = ordens_servico.id and q.empresa_id = ordens_servico.empresa_id))));

-- Whether the caller reads the document a signature signs: the document's own policy decides.
create function public.assinatura_documento_legivel(p_tipo text, p_documento_id text) returns boolean
  language sql stable
  set search_path = ''
as $$
  select case when p_documento_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              when upper(p_tipo) = 'ORDEM_SERVICO'
              then exists (select 1 from public.ordens_servico d where d.id = p_documento_id::uuid)
              when upper(p_tipo) = 'ORCAMENTO'
              then exists (select 1 from public.orcamentos d where d.id = p_documento_id::uuid)
              when upper(p_tipo) = 'CONTRATO'
              then exists (select 1 from public.contratos d where d.id = p_documento_id::uuid)
              else false end
$$;
revoke all on function public.assinatura_documento_legivel(text, text) from public, anon, authenticated, service_role;
grant execute on function public.assinatura_documento_legivel(text, text) to authenticated, service_role;

drop policy documento_assinaturas_select on public.documento_assinaturas;
create policy documento_assinaturas_select on public.documento_assinaturas for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and public.assinatura_documento_legivel(tipo_documento, documento_id::text));

drop policy assinaturas_documentos_select on storage.objects;
create policy assinaturas_documentos_select on storage.objects for select to authenticated
  using (bucket_id = 'assinaturas-documentos'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.assinatura_documento_legivel((storage.foldername(name))[2], (storage.foldername(name))[3]));

drop policy contas_receber_select on public.contas_receber;
create policy contas_receber_select on public.contas_receber for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('contas_receber')) or (select public.has_permissao('clientes'))
              or (ordem_servico_id is not null
                  and exists (select 1 from public.ordens_servico o
                              where o.id = contas_receber.ordem_servico_id and o.empresa_id = contas_receber.empresa_id))));

drop policy contas_select on public.contas;
create policy contas_select on public.contas for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('contas')) or (select public.has_permissao('contas_receber'))
              or (select public.has_permissao('despesas')) or (select public.has_permissao('resumo_financeiro'))
              or (select public.has_permissao('ordens_servico')) or (select public.has_permissao('agenda'))
              or (select public.has_permissao('orcamentos'))));

-- Who reads the stock figures; the service role passes as everywhere.
create function public.estoque_saldos_legiveis() returns boolean
  language sql stable security definer
  set search_path = ''
as $$
  select public.has_permissao('estoque') or public.has_permissao('ordens_servico') or public.has_permissao('agenda')
      or (select auth.role()) = 'service_role'
$$;
revoke all on function public.estoque_saldos_legiveis() from public, anon, authenticated, service_role;
grant execute on function public.estoque_saldos_legiveis() to authenticated, service_role;

-- What open orders hold of each product of the caller's company, read past the orders' own policy: a stock
-- reader who may not open the orders still sees what they reserve.
create function public.estoque_reservado_por_produto() returns table (produto_id uuid, reservado numeric)
  language sql stable security definer
  set search_path = ''
as $$
  select l.produto_id, sum(l.quantidade)
  from public.ordem_servico_produtos l
  join public.ordens_servico o on o.id = l.ordem_servico_id
  where o.status in ('ABERTA', 'EM_ANDAMENTO') and o.ativo and not o.estoque_baixado
    and (select public.estoque_saldos_legiveis())
    and (o.empresa_id = (select public.current_empresa_id()) or (select auth.role()) = 'service_role')
  group by l.produto_id
$$;
revoke all on function public.estoque_reservado_por_produto() from public, anon, authenticated, service_role;
grant execute on function public.estoque_reservado_por_produto() to authenticated, service_role;

create or replace view public.estoque_saldos with (security_invoker = true) as
select p.empresa_id,
       p.id as produto_id,
       p.nome,
       p.codigo_interno,
       p.estoque_atual,
       coalesce(r.reservado, 0)::numeric(14, 3) as reservado,
       (p.estoque_atual - coalesce(r.reservado, 0))::numeric(14, 3) as disponivel,
       p.estoque_minimo,
       (p.estoque_atual < p.estoque_minimo) as estoque_baixo,
       round(greatest(p.estoque_atual, 0) * p.custo, 2) as valor_custo
from public.produtos p
left join public.estoque_reservado_por_produto() r on r.produto_id = p.id
where (select public.estoque_saldos_legiveis());

revoke all on public.estoque_saldos from public, anon, authenticated, service_role;
grant select on public.estoque_saldos to authenticated, service_role;

create or replace function public.os_verificar_direito_salvar(p_ordem jsonb) returns uuid
  language plpgsql stable security definer
  set search_path = ''
as $$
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
  v_id := public.os_ler_uuid(p_ordem -> 'id', 'id');
  if public.has_permissao('agenda') and nullif(btrim(p_ordem ->> 'agendamento_id'), '') is not null then
    select o.agendamento_id into v_agendamento_atual from public.ordens_servico o
    where o.id = v_id and o.empresa_id = v_empresa;
    if not found or v_agendamento_atual is not null then
      return v_empresa;
    end if;
  end if;
  -- The order a quote became is finished by whoever may convert the quote.
  if public.has_permissao('orcamentos') and exists (
       select 1 from public.ordens_servico o
       join public.orcamentos q on q.ordem_servico_id = o.id and q.empresa_id = o.empresa_id
       where o.id = v_id and o.empresa_id = v_empresa) then
    return v_empresa;
  end if;
  raise exception 'Sem permissao para salvar ordens de servico.' using errcode = '42501';
end
$$;

-- A new order asks no more of a product than stock can still give (what it holds less what open orders hold),
-- the check the order page makes before it saves. The products are locked so that two orders made at once see
-- each other. An order already saved (its id or its operation's) is an edit and is not checked.
create function public.os_verificar_estoque(p_empresa_id uuid, p_operacao_id uuid, p_ordem jsonb, p_produtos jsonb)
  returns void
  language plpgsql security definer
  set search_path = ''
as $$
declare
  v_id uuid := public.os_ler_uuid(p_ordem -> 'id', 'id');
  v_falta record;
begin
  if jsonb_typeof(p_produtos) is distinct from 'array' or jsonb_array_length(p_produtos) = 0 then
    return;
  end if;
  if exists (select 1 from public.ordens_servico o where o.id = v_id and o.empresa_id = p_empresa_id)
     or exists (select 1 from public.operacoes_offline_aplicadas a
                join public.ordens_servico o on o.id = a.registro_id and o.empresa_id = a.empresa_id
                where a.empresa_id = p_empresa_id and a.operacao_id = p_operacao_id) then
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
  )
  select p.nome, p.estoque_atual - coalesce(r.reservado, 0) as disponivel, n.quantidade
  into v_falta
  from pedidos n
  join public.produtos p on p.id = n.produto_id and p.empresa_id = p_empresa_id
  cross join lateral (
    select sum(l.quantidade) as reservado
    from public.ordem_servico_produtos l
    join public.ordens_servico o on o.id = l.ordem_servico_id
    where l.produto_id = p.id and o.empresa_id = p_empresa_id and o.status in ('ABERTA', 'EM_ANDAMENTO')
      and o.ativo and not o.estoque_baixado) r
  where n.quantidade > p.estoque_atual - coalesce(r.reservado, 0)
  order by p.nome, p.id
  limit 1;
  if found then
    raise exception 'O produto % nao possui estoque disponivel. Disponivel: %, necessario: %.',
      v_falta.nome, public.os_quantidade_texto(v_falta.disponivel), public.os_quantidade_texto(v_falta.quantidade)
      using errcode = 'P0001';
  end if;
end
$$;
revoke all on function public.os_verificar_estoque(uuid, uuid, jsonb, jsonb) from public, anon, authenticated, service_role;

-- A quantity as the order page writes it: its shortest form, with at least one decimal.
create function public.os_quantidade_texto(p_valor numeric) returns text
  language sql immutable
  set search_path = ''
as $$
  select case when t like '%.%' then t else t || '.0' end from (select trim_scale(p_valor)::text as t) x
$$;
revoke all on function public.os_quantidade_texto(numeric) from public, anon, authenticated, service_role;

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
  v_empresa := public.os_verificar_direito_salvar(p_ordem);
  perform public.os_verificar_estoque(v_empresa, p_operacao_id, p_ordem, nullif(p_produtos, 'null'::jsonb));
  return public.salvar_ordem_servico_interno(v_empresa, p_operacao_id, p_ordem, p_servicos, p_produtos, p_financeiro,
                                             p_base_updated_at);
end
$$;

create or replace function public.estornar_venda_balcao(p_venda_id uuid, p_motivo text)
  returns setof public.venda_balcao_itens
  language plpgsql security definer
  set search_path = ''
as $$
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
  update public.vendas_balcao set estoque_estornado = true where id = p_venda_id;
  if v_produtos is not null then
    perform public.estoque_movimentar_varios(v_empresa, v_produtos, v_quantidades,
      array_fill('ENTRADA_ESTORNO_VENDA'::text, array[cardinality(v_produtos)]), 'VENDA_BALCAO', p_venda_id,
      'ESTORNO: ' || btrim(p_motivo));
  end if;
  -- The lines' prices are the sale's: only who reads sales gets them.
  if public.has_permissao('venda_rapida') or public.has_permissao('resumo_financeiro') then
    return query select * from public.venda_balcao_itens i where i.venda_id = p_venda_id
                 order by i.ordem, i.created_at;
  else
    return query select i.id, i.venda_id, i.tipo, i.produto_id, i.servico_id, i.quantidade, null::numeric(14, 2),
                        null::numeric(14, 2), i.ordem, i.created_at, i.empresa_id
                 from public.venda_balcao_itens i where i.venda_id = p_venda_id order by i.ordem, i.created_at;
  end if;
end
$$;

-- Whoever may save the signed document collects its signature: the document's key, and for an order also the
-- agenda holder for an appointment's order and the quotes holder for the order a quote became (the order is
-- read through its own policy).
create function public.assinatura_pode_coletar(p_tipo text, p_documento_id text) returns boolean
  language sql stable
  set search_path = ''
as $$
  select public.has_permissao(public.assinatura_chave_pasta(lower(p_tipo)))
      or case when upper(p_tipo) <> 'ORDEM_SERVICO'
                   or p_documento_id !~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then false
              else exists (
                select 1 from public.ordens_servico o
                where o.id = p_documento_id::uuid
                  and ((o.agendamento_id is not null and public.has_permissao('agenda'))
                       or (public.has_permissao('orcamentos')
                           and exists (select 1 from public.orcamentos q
                                       where q.ordem_servico_id = o.id and q.empresa_id = o.empresa_id)))) end
$$;
revoke all on function public.assinatura_pode_coletar(text, text) from public, anon, authenticated, service_role;
grant execute on function public.assinatura_pode_coletar(text, text) to authenticated, service_role;

drop policy documento_assinaturas_insert on public.documento_assinaturas;
create policy documento_assinaturas_insert on public.documento_assinaturas for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and coletado_por = (select public.current_empresa_usuario_id())
              and valida and invalidada_em is null and motivo_invalidacao is null
              and public.assinatura_pode_coletar(tipo_documento, documento_id::text)
              and public.assinatura_documento_da_empresa(tipo_documento, documento_id));

drop policy documento_assinaturas_update on public.documento_assinaturas;
create policy documento_assinaturas_update on public.documento_assinaturas for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and valida
         and public.assinatura_pode_coletar(tipo_documento, documento_id::text))
  with check (empresa_id = (select public.current_empresa_id()) and not valida);

drop policy assinaturas_documentos_insert on storage.objects;
create policy assinaturas_documentos_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'assinaturas-documentos'
              and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
              and public.assinatura_pode_coletar((storage.foldername(name))[2], (storage.foldername(name))[3])
              and name ~ '^[0-9a-f-]{36}/[a-z_]+/[0-9a-f-]{36}/[0-9a-f]{64}\.png$');

drop policy assinaturas_documentos_delete on storage.objects;
create policy assinaturas_documentos_delete on storage.objects for delete to authenticated
  using (bucket_id = 'assinaturas-documentos'
         and (storage.foldername(name))[1] = (select public.current_empresa_id())::text
         and public.assinatura_pode_coletar((storage.foldername(name))[2], (storage.foldername(name))[3])
         and public.assinatura_sem_registro(name));
