-- Product and service categories, product purchases that enter stock once and make their payables, and the
-- stock monitor's turnover view, count and reversals. Stock changes go through estoque_movimentar only.

-- Categories are switched off, never deleted; products and services keep their reference.
create table public.categorias_produto (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 200),
  descricao text check (char_length(descricao) <= 2000),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index categorias_produto_empresa_nome_idx on public.categorias_produto (empresa_id, nome);
create trigger categorias_produto_updated_at before update on public.categorias_produto
  for each row execute function public.tocar_updated_at();

create table public.categorias_servico (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 200),
  descricao text check (char_length(descricao) <= 2000),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index categorias_servico_empresa_nome_idx on public.categorias_servico (empresa_id, nome);
create trigger categorias_servico_updated_at before update on public.categorias_servico
  for each row execute function public.tocar_updated_at();

-- No category existed before these tables: a leftover reference has nothing to point at.
update public.produtos set categoria_produto_id = null where categoria_produto_id is not null;
update public.servicos set categoria_servico_id = null where categoria_servico_id is not null;
alter table public.produtos add constraint produtos_categoria_produto_id_fkey
  foreign key (categoria_produto_id) references public.categorias_produto(id) on delete restrict;
alter table public.servicos add constraint servicos_categoria_servico_id_fkey
  foreign key (categoria_servico_id) references public.categorias_servico(id) on delete restrict;
create index produtos_categoria_idx on public.produtos (categoria_produto_id) where categoria_produto_id is not null;
create index servicos_categoria_idx on public.servicos (categoria_servico_id) where categoria_servico_id is not null;
drop trigger produtos_referencias_mesma_empresa on public.produtos;
drop trigger servicos_referencias_mesma_empresa on public.servicos;
create trigger produtos_referencias_mesma_empresa before insert or update on public.produtos
  for each row execute function public.referencias_mesma_empresa('categoria_produto_id', 'categorias_produto',
                                                                   'duplicado_de_id', 'produtos');
create trigger servicos_referencias_mesma_empresa before insert or update on public.servicos
  for each row execute function public.referencias_mesma_empresa('categoria_servico_id', 'categorias_servico',
                                                                   'duplicado_de_id', 'servicos');

-- A product saved without an internal code gets the company's next number; two inserts of one company wait
-- for each other, so they never draw the same one.
create function public.produtos_codigo_interno() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.codigo_interno is null or btrim(new.codigo_interno) = '' then
    perform pg_advisory_xact_lock(hashtextextended('produtos_codigo_interno:' || new.empresa_id::text, 0));
    select (coalesce(max(p.codigo_interno::numeric), 0) + 1)::text into new.codigo_interno
    from public.produtos p
    where p.empresa_id = new.empresa_id and p.codigo_interno ~ '^[0-9]{1,18}$';
  end if;
  return new;
end
$$;
revoke all on function public.produtos_codigo_interno() from public, anon, authenticated, service_role;
create trigger produtos_codigo_interno before insert on public.produtos
  for each row execute function public.produtos_codigo_interno();

-- The purchases screen creates products on the spot (quick product) under its own key.
drop policy produtos_insert on public.produtos;
create policy produtos_insert on public.produtos for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and ((select public.has_permissao('produtos')) or (select public.has_permissao('compras_produtos'))));

-- Purchases: written whole by salvar_compra_produtos; clients only switch them off and delete them.
create table public.compras_produtos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  fornecedor_id uuid not null references public.fornecedores(id) on delete restrict,
  numero_documento text check (char_length(numero_documento) <= 100),
  data_compra date not null,
  data_recebimento date,
  status text not null default 'PENDENTE' check (status in ('PENDENTE', 'RECEBIDA', 'CANCELADA')),
  valor_total numeric(14, 2) not null default 0 check (valor_total >= 0),
  tipo_pagamento text not null default 'A_VISTA' check (tipo_pagamento in ('A_VISTA', 'FATURADA')),
  quantidade_parcelas integer not null default 1 check (quantidade_parcelas between 1 and 60),
  primeiro_vencimento date,
  observacao text check (char_length(observacao) <= 5000),
  ativo boolean not null default true,
  estoque_aplicado boolean not null default false,
  estoque_devolvido boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index compras_produtos_empresa_data_idx on public.compras_produtos (empresa_id, data_compra desc);
create index compras_produtos_fornecedor_idx on public.compras_produtos (fornecedor_id);
create trigger compras_produtos_updated_at before update on public.compras_produtos
  for each row execute function public.tocar_updated_at();
create trigger compras_produtos_referencias_mesma_empresa before insert or update on public.compras_produtos
  for each row execute function public.referencias_mesma_empresa('fornecedor_id', 'fornecedores');

create table public.compras_produtos_itens (
  id uuid primary key default gen_random_uuid(),
  compra_id uuid not null references public.compras_produtos(id) on delete cascade,
  produto_id uuid not null references public.produtos(id) on delete restrict,
  quantidade numeric(14, 3) not null check (quantidade > 0),
  valor_unitario numeric(14, 4) not null default 0 check (valor_unitario >= 0),
  valor_total numeric(14, 2) not null default 0 check (valor_total >= 0),
  created_at timestamptz not null default now()
);
create index compras_produtos_itens_compra_idx on public.compras_produtos_itens (compra_id, created_at desc);
create index compras_produtos_itens_produto_idx on public.compras_produtos_itens (produto_id);

alter table public.despesas add constraint despesas_compra_id_fkey
  foreign key (compra_id) references public.compras_produtos(id) on delete restrict;

-- Switched off or cancelled: its unpaid payables are cancelled (paid ones stay for the finance screens).
create function public.compras_produtos_cancelar_contas() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if (not new.ativo and old.ativo) or (new.status = 'CANCELADA' and old.status <> 'CANCELADA') then
    update public.despesas set status = 'CANCELADO'
    where compra_id = new.id and valor_pago = 0 and status = 'PENDENTE';
  end if;
  return null;
end
$$;
revoke all on function public.compras_produtos_cancelar_contas() from public, anon, authenticated, service_role;
create trigger compras_produtos_cancelar_contas after update of ativo, status on public.compras_produtos
  for each row execute function public.compras_produtos_cancelar_contas();

-- A purchase in stock, or with a paid payable, stays; otherwise its unpaid payables go with it. When the whole
-- company is being deleted, everything goes.
create function public.compras_produtos_antes_excluir() returns trigger
language plpgsql security definer set search_path = '' as $$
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
revoke all on function public.compras_produtos_antes_excluir() from public, anon, authenticated, service_role;
create trigger compras_produtos_antes_excluir before delete on public.compras_produtos
  for each row execute function public.compras_produtos_antes_excluir();

-- Saves a purchase whole, in one transaction: the row (upserted by the id the form made when it opened, so a
-- retry updates the same purchase), its lines unless it is in stock, the receipt into stock at most once, and
-- its payables. Answers the saved row.
create function public.salvar_compra_produtos(p_compra jsonb, p_itens jsonb) returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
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
  v_parcela record;
  v_rotulo text;
begin
  if v_empresa is null or not public.has_permissao('compras_produtos') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if jsonb_typeof(p_compra) is distinct from 'object' or jsonb_typeof(p_itens) is distinct from 'array' then
    raise exception 'Dados da compra invalidos.' using errcode = '22023';
  end if;
  v_id := coalesce(nullif(p_compra->>'id', '')::uuid, gen_random_uuid());
  v_fornecedor := nullif(p_compra->>'fornecedor_id', '')::uuid;
  v_status := coalesce(nullif(p_compra->>'status', ''), 'PENDENTE');
  v_tipo := coalesce(nullif(p_compra->>'tipo_pagamento', ''), 'A_VISTA');
  v_data_compra := nullif(p_compra->>'data_compra', '')::date;
  v_data_recebimento := nullif(p_compra->>'data_recebimento', '')::date;
  if v_fornecedor is null or not exists (select 1 from public.fornecedores f
                                         where f.id = v_fornecedor and f.empresa_id = v_empresa) then
    raise exception 'Selecione o fornecedor.' using errcode = '22023';
  end if;
  if v_status not in ('PENDENTE', 'RECEBIDA', 'CANCELADA') or v_tipo not in ('A_VISTA', 'FATURADA') then
    raise exception 'Status ou pagamento invalido.' using errcode = '22023';
  end if;
  if v_data_compra is null then
    raise exception 'Informe a data da compra.' using errcode = '22023';
  end if;
  -- Cash: one payable due on the purchase date.
  if v_tipo = 'A_VISTA' then
    v_parcelas := 1;
    v_primeiro := v_data_compra;
  else
    v_parcelas := (p_compra->>'quantidade_parcelas')::integer;
    v_primeiro := coalesce(nullif(p_compra->>'primeiro_vencimento', '')::date, v_data_compra);
    if v_parcelas is null or v_parcelas not between 1 and 60 then
      raise exception 'Parcelas: use 1 a 60.' using errcode = '22023';
    end if;
  end if;
  if v_status = 'RECEBIDA' and v_data_recebimento is null then
    v_data_recebimento := current_date;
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
    v_total := v_atual.valor_total;
  else
    if jsonb_array_length(p_itens) = 0 then
      raise exception 'Informe ao menos um produto com quantidade.' using errcode = '22023';
    end if;
    delete from public.compras_produtos_itens where compra_id = v_id;
    for v_item in select value from jsonb_array_elements(p_itens) loop
      if not exists (select 1 from public.produtos p
                     where p.id = nullif(v_item->>'produto_id', '')::uuid and p.empresa_id = v_empresa) then
        raise exception 'Produto da compra nao encontrado nesta empresa.' using errcode = '42501';
      end if;
      if coalesce((v_item->>'quantidade')::numeric, 0) <= 0 or coalesce((v_item->>'valor_unitario')::numeric, 0) < 0 then
        raise exception 'Informe ao menos um produto com quantidade.' using errcode = '22023';
      end if;
      insert into public.compras_produtos_itens (compra_id, produto_id, quantidade, valor_unitario, valor_total)
      values (v_id, (v_item->>'produto_id')::uuid, (v_item->>'quantidade')::numeric,
              coalesce((v_item->>'valor_unitario')::numeric, 0),
              round((v_item->>'quantidade')::numeric * coalesce((v_item->>'valor_unitario')::numeric, 0), 2));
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
      from public.produtos p where p.id = v_linha.produto_id and p.empresa_id = v_empresa for update;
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

  -- Payables: the unpaid ones are made again from the terms; none for a cancelled or inactive purchase.
  if not v_paga then
    delete from public.despesas where compra_id = v_id and valor_pago = 0;
    if v_atual.ativo and v_atual.status <> 'CANCELADA' then
      v_rotulo := 'COMPRA ' || coalesce(v_atual.numero_documento, left(v_id::text, 8));
      for v_parcela in select * from public.os_valor_parcelas(v_total, v_parcelas) loop
        insert into public.despesas (empresa_id, fornecedor_id, compra_id, descricao, categoria, data_despesa,
                                     vencimento, valor_total, valor_pago, status)
        values (v_empresa, v_fornecedor, v_id,
                v_rotulo || ' - PARCELA ' || v_parcela.numero || '/' || v_parcelas, null, v_data_compra,
                public.os_adicionar_meses(v_primeiro, v_parcela.numero - 1), v_parcela.valor, 0, 'PENDENTE');
      end loop;
    end if;
  end if;
  return to_jsonb(v_atual);
end
$$;

-- The count: sets the product's balance to what was counted, as one adjustment movement.
create function public.ajustar_estoque(p_produto_id uuid, p_novo_saldo numeric, p_motivo text) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_atual numeric;
begin
  if v_empresa is null or not public.has_permissao('estoque') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if p_novo_saldo is null or p_novo_saldo < 0 then
    raise exception 'Saldo invalido.' using errcode = '22023';
  end if;
  if p_motivo is null or btrim(p_motivo) = '' then
    raise exception 'Informe o motivo.' using errcode = '22023';
  end if;
  select p.estoque_atual into v_atual from public.produtos p
  where p.id = p_produto_id and p.empresa_id = v_empresa for update;
  if not found then
    raise exception 'Produto nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  perform public.estoque_movimentar(v_empresa, p_produto_id, p_novo_saldo - v_atual,
    case when p_novo_saldo >= v_atual then 'ENTRADA_AJUSTE' else 'SAIDA_AJUSTE' end, 'AJUSTE', null,
    'AJUSTE: ' || btrim(p_motivo));
end
$$;

-- Puts back what a counter sale took out and no reversal has put back yet, once; answers the sale's lines.
create function public.estornar_venda_balcao(p_venda_id uuid, p_motivo text)
returns setof public.venda_balcao_itens
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_venda public.vendas_balcao;
  v_item record;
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
  for v_item in
    select m.produto_id,
           sum(case when m.tipo = 'SAIDA_VENDA' then m.quantidade else -m.quantidade end) as quantidade
    from public.estoque_movimentos m
    where m.empresa_id = v_empresa and m.origem_tipo = 'VENDA_BALCAO' and m.origem_id = p_venda_id
      and m.tipo in ('SAIDA_VENDA', 'ENTRADA_ESTORNO_VENDA')
    group by m.produto_id
    having sum(case when m.tipo = 'SAIDA_VENDA' then m.quantidade else -m.quantidade end) > 0
    order by m.produto_id
  loop
    perform public.estoque_movimentar(v_empresa, v_item.produto_id, v_item.quantidade, 'ENTRADA_ESTORNO_VENDA',
      'VENDA_BALCAO', p_venda_id, 'ESTORNO: ' || btrim(p_motivo));
  end loop;
  update public.vendas_balcao set estoque_estornado = true where id = p_venda_id;
  return query select * from public.venda_balcao_itens i where i.venda_id = p_venda_id order by i.ordem, i.created_at;
end
$$;

-- Takes a received purchase back out of stock, once; the purchase then stays as it is.
create function public.devolver_compra_estoque(p_compra_id uuid, p_motivo text) returns void
language plpgsql volatile security definer set search_path = '' as $$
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
$$;

-- Turnover: what left through sales and service orders (less their reversals) in the last 30 and 90 days.
create view public.estoque_relatorio_giro with (security_invoker = true) as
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
  where m.tipo in ('SAIDA_VENDA', 'SAIDA_OS', 'ENTRADA_ESTORNO_VENDA', 'ENTRADA_ESTORNO_OS')
    and m.created_at >= now() - interval '90 days'
  group by m.produto_id
) s on s.produto_id = p.id;

alter table public.categorias_produto enable row level security;
alter table public.categorias_servico enable row level security;
alter table public.compras_produtos enable row level security;
alter table public.compras_produtos_itens enable row level security;

create policy categorias_produto_select on public.categorias_produto for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy categorias_produto_insert on public.categorias_produto for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and (select public.has_permissao('categorias_produtos')));
create policy categorias_produto_update on public.categorias_produto for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('categorias_produtos')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy categorias_servico_select on public.categorias_servico for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy categorias_servico_insert on public.categorias_servico for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and (select public.has_permissao('categorias_servicos')));
create policy categorias_servico_update on public.categorias_servico for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('categorias_servicos')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy compras_produtos_select on public.compras_produtos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy compras_produtos_update on public.compras_produtos for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('compras_produtos')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy compras_produtos_delete on public.compras_produtos for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('compras_produtos')));
create policy compras_produtos_itens_select on public.compras_produtos_itens for select to authenticated
  using (exists (select 1 from public.compras_produtos c
                 where c.id = compra_id and c.empresa_id = (select public.current_empresa_id())));

revoke all on public.categorias_produto, public.categorias_servico, public.compras_produtos,
  public.compras_produtos_itens, public.estoque_relatorio_giro from public, anon, authenticated;
grant select, insert on public.categorias_produto, public.categorias_servico to authenticated;
grant update (nome, descricao, ativo) on public.categorias_produto, public.categorias_servico to authenticated;
grant select, delete on public.compras_produtos to authenticated;
grant update (ativo) on public.compras_produtos to authenticated;
grant select on public.compras_produtos_itens, public.estoque_relatorio_giro to authenticated;
grant select, insert, update, delete on public.categorias_produto, public.categorias_servico,
  public.compras_produtos, public.compras_produtos_itens to service_role;
grant select on public.estoque_relatorio_giro to service_role;

revoke all on function public.salvar_compra_produtos(jsonb, jsonb), public.ajustar_estoque(uuid, numeric, text),
  public.estornar_venda_balcao(uuid, text), public.devolver_compra_estoque(uuid, text)
  from public, anon, authenticated, service_role;
grant execute on function public.salvar_compra_produtos(jsonb, jsonb), public.ajustar_estoque(uuid, numeric, text),
  public.estornar_venda_balcao(uuid, text), public.devolver_compra_estoque(uuid, text)
  to authenticated, service_role;
