-- Field service orders with their service and product lines, their receivables, the record of operations
-- already applied (shared by every save that can be sent more than once) and the stock balance view.
-- Orders, lines and receivables are written only by the server's functions; the application writes just an
-- order's `status` and `ativo` directly.

create table public.ordens_servico (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  numero_os bigint not null,
  cliente_id uuid references public.clientes(id),
  tecnico_id uuid references public.empresa_usuarios(id) on delete set null,
  agendamento_id uuid references public.agendamentos(id) on delete set null,
  forma_pagamento_id uuid references public.formas_pagamento(id) on delete set null,
  conta_id uuid references public.contas(id) on delete set null,
  status text not null default 'ABERTA' check (status in ('ABERTA', 'EM_ANDAMENTO', 'CONCLUIDA', 'CANCELADA')),
  tipo_recebimento text check (tipo_recebimento in ('A_VISTA', 'A_PRAZO')),
  data_abertura date,
  data_execucao date,
  data_pagamento date,
  equipamento text check (char_length(equipamento) <= 500),
  marca text check (char_length(marca) <= 500),
  modelo text check (char_length(modelo) <= 500),
  numero_serie text check (char_length(numero_serie) <= 500),
  defeito_relatado text check (char_length(defeito_relatado) <= 20000),
  diagnostico text check (char_length(diagnostico) <= 20000),
  solucao text check (char_length(solucao) <= 20000),
  observacao_interna text check (char_length(observacao_interna) <= 20000),
  observacao_cliente text check (char_length(observacao_cliente) <= 20000),
  valor_servicos numeric(14, 2) not null default 0 check (valor_servicos >= 0),
  valor_produtos numeric(14, 2) not null default 0 check (valor_produtos >= 0),
  desconto_percentual numeric(7, 4) not null default 0 check (desconto_percentual >= 0),
  desconto_valor numeric(14, 2) not null default 0 check (desconto_valor >= 0),
  valor_final numeric(14, 2) not null default 0 check (valor_final >= 0),
  duplicado_de_id uuid references public.ordens_servico(id) on delete set null,
  ativo boolean not null default true,
  estoque_baixado boolean not null default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (empresa_id, numero_os)
);
create index ordens_servico_empresa_criacao_idx on public.ordens_servico (empresa_id, created_at desc);
create index ordens_servico_cliente_idx on public.ordens_servico (cliente_id);
create index ordens_servico_agendamento_idx on public.ordens_servico (agendamento_id);

-- Last number given per company; the row lock of the increment keeps two inserts from sharing a number.
create table public.ordens_servico_numeracao (
  empresa_id uuid primary key references public.empresas(id) on delete cascade,
  ultimo_numero bigint not null
);

create table public.ordem_servico_servicos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  ordem_servico_id uuid not null references public.ordens_servico(id) on delete cascade,
  servico_id uuid not null references public.servicos(id),
  descricao text not null,
  quantidade numeric(14, 3) not null check (quantidade > 0),
  valor_unitario numeric(14, 4) not null check (valor_unitario >= 0),
  valor_total numeric(14, 2) not null check (valor_total >= 0),
  observacao text check (char_length(observacao) <= 5000),
  created_at timestamptz not null default now()
);
create index ordem_servico_servicos_ordem_idx on public.ordem_servico_servicos (ordem_servico_id);

create table public.ordem_servico_produtos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  ordem_servico_id uuid not null references public.ordens_servico(id) on delete cascade,
  produto_id uuid not null references public.produtos(id),
  descricao text not null,
  quantidade numeric(14, 3) not null check (quantidade > 0),
  valor_unitario numeric(14, 4) not null check (valor_unitario >= 0),
  valor_total numeric(14, 2) not null check (valor_total >= 0),
  custo_unitario numeric(14, 4) not null default 0 check (custo_unitario >= 0),
  custo_total numeric(14, 2) not null default 0 check (custo_total >= 0),
  observacao text check (char_length(observacao) <= 5000),
  created_at timestamptz not null default now()
);
create index ordem_servico_produtos_ordem_idx on public.ordem_servico_produtos (ordem_servico_id);
create index ordem_servico_produtos_produto_idx on public.ordem_servico_produtos (produto_id);

-- Receivables: an order's instalments and the company's other amounts due. Receipts are recorded by the
-- finance functions; nothing here is written by the application directly.
create table public.contas_receber (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  cliente_id uuid references public.clientes(id),
  conta_id uuid references public.contas(id) on delete set null,
  ordem_servico_id uuid references public.ordens_servico(id) on delete set null,
  descricao text not null,
  vencimento date not null,
  valor_total numeric(14, 2) not null check (valor_total >= 0),
  valor_recebido numeric(14, 2) check (valor_recebido >= 0),
  status text not null default 'PENDENTE'
    check (status in ('PENDENTE', 'PARCIAL', 'RECEBIDO', 'CANCELADO', 'VENCIDO')),
  ativo boolean not null default true,
  created_at timestamptz not null default now()
);
create index contas_receber_empresa_vencimento_idx on public.contas_receber (empresa_id, vencimento);
create index contas_receber_ordem_idx on public.contas_receber (ordem_servico_id) where ordem_servico_id is not null;
create index contas_receber_cliente_idx on public.contas_receber (cliente_id);

-- Saves that a device may send more than once (a retry, a queued resend): one row per company and operation
-- with a digest of what was applied and the answer given, so a repeat is answered without writing again.
create table public.operacoes_offline_aplicadas (
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  operacao_id uuid not null,
  recurso text not null,
  registro_id uuid,
  conteudo_hash text not null,
  resultado jsonb,
  aplicada_em timestamptz not null default now(),
  atualizada_em timestamptz not null default now(),
  primary key (empresa_id, operacao_id)
);

-- Stock per product: the physical balance, what open orders hold for themselves until they are concluded,
-- and what is left for new use.
create view public.estoque_saldos with (security_invoker = true) as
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
left join (
  select l.produto_id, sum(l.quantidade) as reservado
  from public.ordem_servico_produtos l
  join public.ordens_servico o on o.id = l.ordem_servico_id
  where o.status in ('ABERTA', 'EM_ANDAMENTO') and o.ativo and not o.estoque_baixado
  group by l.produto_id
) r on r.produto_id = p.id;

alter table public.ordens_servico enable row level security;
alter table public.ordens_servico_numeracao enable row level security;
alter table public.ordem_servico_servicos enable row level security;
alter table public.ordem_servico_produtos enable row level security;
alter table public.contas_receber enable row level security;
alter table public.operacoes_offline_aplicadas enable row level security;

create policy ordens_servico_select on public.ordens_servico for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
-- The quick status change and the active toggle; the column grants below limit what they may touch.
create policy ordens_servico_update on public.ordens_servico for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('ordens_servico')))
  with check (empresa_id = (select public.current_empresa_id()));

create policy ordem_servico_servicos_select on public.ordem_servico_servicos for select to authenticated
  using (exists (select 1 from public.ordens_servico o
                 where o.id = ordem_servico_id and o.empresa_id = (select public.current_empresa_id())));
create policy ordem_servico_produtos_select on public.ordem_servico_produtos for select to authenticated
  using (exists (select 1 from public.ordens_servico o
                 where o.id = ordem_servico_id and o.empresa_id = (select public.current_empresa_id())));

create policy contas_receber_select on public.contas_receber for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));

revoke all on public.ordens_servico, public.ordens_servico_numeracao, public.ordem_servico_servicos,
  public.ordem_servico_produtos, public.contas_receber, public.operacoes_offline_aplicadas, public.estoque_saldos
  from public, anon, authenticated;
grant select on public.ordens_servico, public.ordem_servico_servicos, public.ordem_servico_produtos,
  public.contas_receber, public.estoque_saldos to authenticated;
grant update (status, ativo) on public.ordens_servico to authenticated;
grant select, insert, update, delete on public.ordens_servico, public.ordens_servico_numeracao, public.ordem_servico_servicos,
  public.ordem_servico_produtos, public.contas_receber, public.operacoes_offline_aplicadas to service_role;
grant select on public.estoque_saldos to service_role;
