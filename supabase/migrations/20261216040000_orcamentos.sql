-- Quotes and their lines. The application makes a quote's id; the number, the totals, the conversion into a
-- service order and the times are the server's. Quotes and lines are written only by the server's functions;
-- the application deletes a quote directly (its lines go with it).

create table public.orcamentos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  numero bigint not null,
  cliente_id uuid not null references public.clientes(id),
  forma_pagamento_id uuid references public.formas_pagamento(id) on delete set null,
  exibir_valores_unitarios boolean not null default true,
  titulo text not null check (btrim(titulo) <> '' and char_length(titulo) <= 500),
  descricao text check (char_length(descricao) <= 20000),
  introducao_orcamento text check (char_length(introducao_orcamento) <= 20000),
  condicoes_comerciais text check (char_length(condicoes_comerciais) <= 20000),
  texto_garantia text check (char_length(texto_garantia) <= 20000),
  status text not null default 'RASCUNHO'
    check (status in ('RASCUNHO', 'ENVIADO', 'APROVADO', 'RECUSADO', 'EXPIRADO', 'CONVERTIDO')),
  validade_ate date not null,
  subtotal numeric(14, 2) not null default 0 check (subtotal >= 0),
  desconto_valor numeric(14, 2) not null default 0 check (desconto_valor >= 0),
  valor_total numeric(14, 2) not null default 0 check (valor_total >= 0),
  ordem_servico_id uuid references public.ordens_servico(id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (empresa_id, numero),
  constraint orcamentos_convertido check ((status = 'CONVERTIDO') or ordem_servico_id is null)
);
create index orcamentos_empresa_criacao_idx on public.orcamentos (empresa_id, created_at desc);
create index orcamentos_cliente_idx on public.orcamentos (cliente_id);
create index orcamentos_ordem_servico_idx on public.orcamentos (ordem_servico_id) where ordem_servico_id is not null;

-- Last number given per company; the row lock of the increment keeps two inserts from sharing a number.
create table public.orcamentos_numeracao (
  empresa_id uuid primary key references public.empresas(id) on delete cascade,
  ultimo_numero bigint not null
);

create table public.orcamento_itens (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  orcamento_id uuid not null references public.orcamentos(id) on delete cascade,
  tipo text not null check (tipo in ('SERVICO', 'PRODUTO')),
  item_ref_id uuid not null,
  descricao text not null check (char_length(descricao) <= 1000),
  quantidade numeric(14, 3) not null check (quantidade > 0),
  valor_unitario numeric(14, 2) not null check (valor_unitario >= 0),
  valor_total numeric(14, 2) not null check (valor_total >= 0),
  custo_unitario numeric(14, 4) not null default 0 check (custo_unitario >= 0),
  observacao text check (char_length(observacao) <= 5000),
  ordem integer not null check (ordem >= 0),
  created_at timestamptz not null default now()
);
create index orcamento_itens_orcamento_idx on public.orcamento_itens (orcamento_id, ordem);

alter table public.orcamentos enable row level security;
alter table public.orcamentos_numeracao enable row level security;
alter table public.orcamento_itens enable row level security;

create policy orcamentos_select on public.orcamentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
-- A converted quote stays as the record of the order it became.
create policy orcamentos_delete on public.orcamentos for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('orcamentos'))
         and status <> 'CONVERTIDO');
create policy orcamento_itens_select on public.orcamento_itens for select to authenticated
  using (exists (select 1 from public.orcamentos o
                 where o.id = orcamento_id and o.empresa_id = (select public.current_empresa_id())));

revoke all on public.orcamentos, public.orcamentos_numeracao, public.orcamento_itens from public, anon, authenticated;
grant select, delete on public.orcamentos to authenticated;
grant select on public.orcamento_itens to authenticated;
grant select, insert, update, delete on public.orcamentos, public.orcamentos_numeracao, public.orcamento_itens
  to service_role;
