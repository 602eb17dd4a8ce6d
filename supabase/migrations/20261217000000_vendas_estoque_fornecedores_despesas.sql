-- Shared ground of the counter sale, the purchases and the finance screens: one stock primitive every stock
-- change goes through, the sale tables, suppliers and expenses. Their functions and screens build on it.

-- Moves one product's stock by p_delta (negative takes out) and records the movement, the product row locked
-- for the rest of the transaction. With a shortage message, a take-out below zero is refused with it; its
-- placeholders are %1$s the product's name, %2$s what is available, %3$s what was asked.
create function public.estoque_movimentar(p_empresa_id uuid, p_produto_id uuid, p_delta numeric, p_tipo text,
                                          p_origem_tipo text, p_origem_id uuid, p_observacao text,
                                          p_mensagem_falta text default null) returns numeric
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_anterior numeric;
  v_nome text;
begin
  select p.estoque_atual, p.nome into v_anterior, v_nome
  from public.produtos p where p.id = p_produto_id and p.empresa_id = p_empresa_id
  for update;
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
revoke all on function public.estoque_movimentar(uuid, uuid, numeric, text, text, uuid, text, text)
  from public, anon, authenticated, service_role;

-- The service orders' stock moves through the primitive, with their own codes and messages.
create or replace function public.os_baixar_estoque(p_ordem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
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
$$;

-- Puts back what the order's exits took out and earlier returns have not yet put back (the lines may have
-- changed since the conclusion, the movements have not).
create or replace function public.os_estornar_estoque(p_ordem_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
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

-- Counter sales: made and changed only by the server's functions; cancelled ones stay, inactive.
create table public.vendas_balcao (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  operacao_id uuid unique,
  cliente_id uuid references public.clientes(id),
  vendedor_id uuid references public.empresa_usuarios(id),
  forma_pagamento_id uuid references public.formas_pagamento(id),
  valor_total numeric(14, 2) not null default 0 check (valor_total >= 0),
  observacao text check (char_length(observacao) <= 5000),
  data_venda timestamptz not null default now(),
  ativo boolean not null default true,
  estoque_estornado boolean not null default false,
  motivo_cancelamento text check (char_length(motivo_cancelamento) <= 2000),
  cancelada_em timestamptz,
  cancelada_por uuid references public.empresa_usuarios(id),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index vendas_balcao_empresa_data_idx on public.vendas_balcao (empresa_id, data_venda desc);
create index vendas_balcao_cliente_idx on public.vendas_balcao (cliente_id) where cliente_id is not null;
create trigger vendas_balcao_updated_at before update on public.vendas_balcao
  for each row execute function public.tocar_updated_at();

create table public.venda_balcao_itens (
  id uuid primary key default gen_random_uuid(),
  venda_id uuid not null references public.vendas_balcao(id) on delete cascade,
  tipo text not null check (tipo in ('PRODUTO', 'SERVICO')),
  produto_id uuid references public.produtos(id),
  servico_id uuid references public.servicos(id),
  quantidade numeric(14, 3) not null check (quantidade > 0),
  valor_unitario numeric(14, 2) not null check (valor_unitario >= 0),
  valor_total numeric(14, 2) not null check (valor_total >= 0),
  ordem integer not null default 0,
  created_at timestamptz not null default now(),
  constraint venda_balcao_itens_um_item check ((produto_id is null) <> (servico_id is null)),
  constraint venda_balcao_itens_tipo check ((tipo = 'PRODUTO') = (produto_id is not null))
);
create index venda_balcao_itens_venda_idx on public.venda_balcao_itens (venda_id, ordem);
create index venda_balcao_itens_produto_idx on public.venda_balcao_itens (produto_id) where produto_id is not null;

-- Suppliers; purchases and expenses refer to them and keep them from being deleted.
create table public.fornecedores (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  tipo_pessoa text not null default 'JURIDICA' check (tipo_pessoa in ('FISICA', 'JURIDICA')),
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 300),
  nome_fantasia text check (char_length(nome_fantasia) <= 300),
  cpf_cnpj text check (char_length(cpf_cnpj) <= 30),
  rg_ie text check (char_length(rg_ie) <= 30),
  telefone text check (char_length(telefone) <= 40),
  telefone2 text check (char_length(telefone2) <= 40),
  email text check (char_length(email) <= 320),
  cep text check (char_length(cep) <= 20),
  logradouro text check (char_length(logradouro) <= 300),
  numero text check (char_length(numero) <= 30),
  bairro text check (char_length(bairro) <= 200),
  cidade text check (char_length(cidade) <= 200),
  uf text check (char_length(uf) <= 2),
  complemento text check (char_length(complemento) <= 300),
  referencia text check (char_length(referencia) <= 300),
  observacao text check (char_length(observacao) <= 5000),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index fornecedores_empresa_nome_idx on public.fornecedores (empresa_id, nome);
create trigger fornecedores_updated_at before update on public.fornecedores
  for each row execute function public.tocar_updated_at();

-- Expenses and payables; the purchases write their payables here (compra_id), the finance screens the rest.
create table public.despesas (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  fornecedor_id uuid references public.fornecedores(id) on delete restrict,
  conta_id uuid references public.contas(id) on delete restrict,
  forma_pagamento_id uuid references public.formas_pagamento(id) on delete restrict,
  compra_id uuid,
  descricao text not null check (btrim(descricao) <> '' and char_length(descricao) <= 500),
  categoria text check (char_length(categoria) <= 200),
  subcategoria text check (char_length(subcategoria) <= 200),
  data_despesa date,
  vencimento date,
  data_pagamento date,
  valor_total numeric(14, 2) not null default 0 check (valor_total >= 0),
  valor_pago numeric(14, 2) not null default 0 check (valor_pago >= 0),
  duplicado_de_id uuid references public.despesas(id) on delete set null,
  status text not null default 'PENDENTE' check (status in ('PENDENTE', 'PARCIAL', 'PAGO', 'CANCELADO')),
  observacao text check (char_length(observacao) <= 5000),
  ativo boolean not null default true,
  created_at timestamptz not null default now()
);
create index despesas_empresa_vencimento_idx on public.despesas (empresa_id, vencimento);
create index despesas_compra_idx on public.despesas (compra_id) where compra_id is not null;
create index despesas_fornecedor_idx on public.despesas (fornecedor_id) where fornecedor_id is not null;

-- The ledger's rebuild; the finance screens give it its body.
create function public.sync_lancamentos_financeiros_empresa(p_empresa_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_empresa_id is null or p_empresa_id is distinct from public.current_empresa_id() then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
end
$$;
revoke all on function public.sync_lancamentos_financeiros_empresa(uuid) from public, anon, authenticated, service_role;
grant execute on function public.sync_lancamentos_financeiros_empresa(uuid) to authenticated, service_role;

create trigger vendas_balcao_referencias_mesma_empresa before insert or update on public.vendas_balcao
  for each row execute function public.referencias_mesma_empresa(
    'cliente_id', 'clientes', 'vendedor_id', 'empresa_usuarios', 'forma_pagamento_id', 'formas_pagamento',
    'cancelada_por', 'empresa_usuarios');
create trigger despesas_referencias_mesma_empresa before insert or update on public.despesas
  for each row execute function public.referencias_mesma_empresa(
    'fornecedor_id', 'fornecedores', 'conta_id', 'contas', 'forma_pagamento_id', 'formas_pagamento',
    'duplicado_de_id', 'despesas');

alter table public.vendas_balcao enable row level security;
alter table public.venda_balcao_itens enable row level security;
alter table public.fornecedores enable row level security;
alter table public.despesas enable row level security;

create policy vendas_balcao_select on public.vendas_balcao for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy venda_balcao_itens_select on public.venda_balcao_itens for select to authenticated
  using (exists (select 1 from public.vendas_balcao v
                 where v.id = venda_id and v.empresa_id = (select public.current_empresa_id())));
create policy fornecedores_select on public.fornecedores for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy fornecedores_insert on public.fornecedores for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('fornecedores')));
create policy fornecedores_update on public.fornecedores for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('fornecedores')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy fornecedores_delete on public.fornecedores for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('fornecedores')));
create policy despesas_select on public.despesas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));

revoke all on public.vendas_balcao, public.venda_balcao_itens, public.fornecedores, public.despesas
  from public, anon, authenticated;
grant select on public.vendas_balcao, public.venda_balcao_itens, public.despesas to authenticated;
grant select, insert, delete on public.fornecedores to authenticated;
grant update (tipo_pessoa, nome, nome_fantasia, cpf_cnpj, rg_ie, telefone, telefone2, email, cep, logradouro,
              numero, bairro, cidade, uf, complemento, referencia, observacao, ativo)
  on public.fornecedores to authenticated;
grant select, insert, update, delete on public.vendas_balcao, public.venda_balcao_itens, public.fornecedores,
  public.despesas to service_role;
