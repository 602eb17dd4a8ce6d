-- Catalogues, stock movements, payment methods and accounts: the columns the service orders read and write.
-- Their own modules extend these tables and add their screens' functions. Everyone in the company reads them;
-- each is written under its module's key, and stock balances change only through server functions.

create table public.produtos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  categoria_produto_id uuid,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 300),
  descricao text check (char_length(descricao) <= 5000),
  codigo_interno text check (char_length(codigo_interno) <= 100),
  unidade text not null default 'UN' check (char_length(unidade) <= 20),
  custo numeric(14, 4) not null default 0 check (custo >= 0),
  preco_venda numeric(14, 4) not null default 0 check (preco_venda >= 0),
  estoque_atual numeric(14, 3) not null default 0,
  estoque_minimo numeric(14, 3) not null default 0 check (estoque_minimo >= 0),
  duplicado_de_id uuid references public.produtos(id) on delete set null,
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index produtos_empresa_nome_idx on public.produtos (empresa_id, nome);
create unique index produtos_empresa_codigo_idx on public.produtos (empresa_id, codigo_interno)
  where codigo_interno is not null;

create table public.servicos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  categoria_servico_id uuid,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 300),
  descricao text check (char_length(descricao) <= 5000),
  valor_padrao numeric(14, 2) not null default 0 check (valor_padrao >= 0),
  duracao_estimada_min integer check (duracao_estimada_min >= 0),
  duplicado_de_id uuid references public.servicos(id) on delete set null,
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index servicos_empresa_nome_idx on public.servicos (empresa_id, nome);

create table public.formas_pagamento (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 200),
  descricao text check (char_length(descricao) <= 2000),
  taxa_percentual numeric(7, 4) not null default 0 check (taxa_percentual between 0 and 100),
  taxa_fixa numeric(14, 2) not null default 0 check (taxa_fixa >= 0),
  descontar_taxa_financeiro boolean not null default false,
  permite_parcelamento boolean not null default false,
  ativo boolean not null default true,
  created_at timestamptz not null default now()
);
create index formas_pagamento_empresa_nome_idx on public.formas_pagamento (empresa_id, nome);

create table public.contas (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 200),
  descricao text check (char_length(descricao) <= 2000),
  tipo text not null default 'BANCO' check (tipo in ('CAIXA', 'BANCO', 'CARTEIRA_DIGITAL')),
  saldo_inicial numeric(14, 2) not null default 0,
  saldo_atual numeric(14, 2) not null default 0,
  ativo boolean not null default true,
  created_at timestamptz not null default now()
);
create index contas_empresa_nome_idx on public.contas (empresa_id, nome);

-- One row per movement of one product, written only by the server's stock operations.
create table public.estoque_movimentos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  produto_id uuid not null references public.produtos(id) on delete cascade,
  tipo text not null check (tipo ~ '^[A-Z_]{1,40}$'),
  quantidade numeric(14, 3) not null,
  estoque_anterior numeric(14, 3) not null,
  estoque_posterior numeric(14, 3) not null,
  origem_tipo text,
  origem_id uuid,
  observacao text,
  created_at timestamptz not null default now()
);
create index estoque_movimentos_empresa_idx on public.estoque_movimentos (empresa_id, created_at desc);
create index estoque_movimentos_produto_idx on public.estoque_movimentos (produto_id, created_at desc);
create index estoque_movimentos_origem_idx on public.estoque_movimentos (origem_tipo, origem_id);

create trigger produtos_updated_at before update on public.produtos
  for each row execute function public.tocar_updated_at();
create trigger servicos_updated_at before update on public.servicos
  for each row execute function public.tocar_updated_at();

alter table public.produtos enable row level security;
alter table public.servicos enable row level security;
alter table public.formas_pagamento enable row level security;
alter table public.contas enable row level security;
alter table public.estoque_movimentos enable row level security;

create policy produtos_select on public.produtos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy produtos_insert on public.produtos for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('produtos')));
create policy produtos_update on public.produtos for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('produtos')))
  with check (empresa_id = (select public.current_empresa_id()));

create policy servicos_select on public.servicos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy servicos_insert on public.servicos for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('servicos')));
create policy servicos_update on public.servicos for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('servicos')))
  with check (empresa_id = (select public.current_empresa_id()));

create policy formas_pagamento_select on public.formas_pagamento for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy formas_pagamento_insert on public.formas_pagamento for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('formas_pagamento')));
create policy formas_pagamento_update on public.formas_pagamento for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('formas_pagamento')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy formas_pagamento_delete on public.formas_pagamento for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('formas_pagamento')));

create policy contas_select on public.contas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy contas_insert on public.contas for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contas')));
create policy contas_update on public.contas for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contas')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy contas_delete on public.contas for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contas')));

create policy estoque_movimentos_select on public.estoque_movimentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));

-- Products and services are deactivated, never deleted. The balance is given once, on insert; afterwards
-- only the stock operations (security definer functions) change it.
revoke all on public.produtos, public.servicos, public.formas_pagamento, public.contas, public.estoque_movimentos
  from public, anon, authenticated;
grant select, insert on public.produtos to authenticated;
grant update (categoria_produto_id, nome, descricao, codigo_interno, unidade, custo, preco_venda, estoque_minimo,
              duplicado_de_id, ativo) on public.produtos to authenticated;
grant select, insert on public.servicos to authenticated;
grant update (categoria_servico_id, nome, descricao, valor_padrao, duracao_estimada_min, duplicado_de_id, ativo)
  on public.servicos to authenticated;
grant select, insert, delete on public.formas_pagamento to authenticated;
grant update (nome, descricao, taxa_percentual, taxa_fixa, descontar_taxa_financeiro, permite_parcelamento, ativo)
  on public.formas_pagamento to authenticated;
grant select, insert, delete on public.contas to authenticated;
grant update (nome, descricao, tipo, saldo_inicial, saldo_atual, ativo) on public.contas to authenticated;
grant select on public.estoque_movimentos to authenticated;
grant select, insert, update, delete on public.produtos, public.servicos, public.formas_pagamento, public.contas, public.estoque_movimentos
  to service_role;
