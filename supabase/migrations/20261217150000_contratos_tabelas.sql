-- Recurring contracts: templates, contracts (a copy of the template's clauses each), the alerts the server
-- raises, the visit schedule of a contract and its service lines. The server turns active contracts into
-- receivables (one per contract and period) and agenda visits (one per contract and day).

create table public.contrato_modelos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 300),
  titulo text not null check (btrim(titulo) <> '' and char_length(titulo) <= 500),
  clausulas jsonb not null default '[]'::jsonb check (jsonb_typeof(clausulas) = 'array'),
  versao integer not null default 1 check (versao >= 1),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamp not null default (now() at time zone public.fuso_horario_local())
);
create index contrato_modelos_empresa_nome_idx on public.contrato_modelos (empresa_id, nome);

create table public.contratos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  numero bigint not null,
  cliente_id uuid not null references public.clientes(id),
  modelo_id uuid references public.contrato_modelos(id) on delete set null,
  titulo text not null check (btrim(titulo) <> '' and char_length(titulo) <= 500),
  status text not null default 'RASCUNHO'
    check (status in ('RASCUNHO', 'AGUARDANDO_ASSINATURA', 'ATIVO', 'SUSPENSO', 'ENCERRADO', 'CANCELADO')),
  periodicidade text not null default 'MENSAL'
    check (periodicidade in ('MENSAL', 'BIMESTRAL', 'TRIMESTRAL', 'SEMESTRAL', 'ANUAL')),
  data_inicio date not null,
  data_fim date,
  dia_vencimento integer not null check (dia_vencimento between 1 and 28),
  valor_recorrente numeric(14, 2) not null check (valor_recorrente >= 0),
  renovacao_automatica boolean not null default true,
  percentual_reajuste numeric(7, 3) check (percentual_reajuste > -100 and percentual_reajuste <= 1000),
  proximo_reajuste date,
  clausulas_snapshot jsonb not null default '[]'::jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (empresa_id, numero),
  constraint contratos_vigencia check (data_fim is null or data_fim >= data_inicio)
);
create index contratos_empresa_criacao_idx on public.contratos (empresa_id, created_at desc);
create index contratos_ativos_idx on public.contratos (empresa_id) where status = 'ATIVO';
create index contratos_cliente_idx on public.contratos (cliente_id);
create index contratos_modelo_idx on public.contratos (modelo_id);

create table public.contrato_servicos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  contrato_id uuid not null references public.contratos(id) on delete cascade,
  servico_id uuid references public.servicos(id) on delete set null,
  descricao text check (char_length(descricao) <= 1000)
);
create index contrato_servicos_contrato_idx on public.contrato_servicos (contrato_id);
create index contrato_servicos_servico_idx on public.contrato_servicos (servico_id);

create table public.contrato_agenda_config (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  contrato_id uuid not null unique references public.contratos(id) on delete cascade,
  tecnico_id uuid not null references public.empresa_usuarios(id),
  servico_id uuid references public.servicos(id) on delete set null,
  periodicidade text not null default 'MENSAL'
    check (periodicidade in ('SEMANAL', 'QUINZENAL', 'MENSAL', 'BIMESTRAL', 'TRIMESTRAL', 'SEMESTRAL', 'ANUAL')),
  proxima_visita date not null,
  hora_inicio text not null default '08:00' check (hora_inicio ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'),
  duracao_minutos integer not null default 60 check (duracao_minutos between 1 and 1439),
  descricao text check (char_length(descricao) <= 2000),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamp not null default (now() at time zone public.fuso_horario_local())
);
create index contrato_agenda_config_empresa_idx on public.contrato_agenda_config (empresa_id);
create index contrato_agenda_config_tecnico_idx on public.contrato_agenda_config (tecnico_id);
create index contrato_agenda_config_servico_idx on public.contrato_agenda_config (servico_id);

-- A contract's receivable per period, and its visit per day (a cancelled visit leaves the day free).
alter table public.contas_receber
  add column contrato_id uuid references public.contratos(id) on delete set null,
  add column competencia text check (competencia ~ '^[0-9]{4}-(0[1-9]|1[0-2])$'),
  add constraint contas_receber_contrato_competencia unique (contrato_id, competencia);
alter table public.agendamentos add column contrato_id uuid references public.contratos(id) on delete set null;
create unique index agendamentos_contrato_dia_idx on public.agendamentos (contrato_id, data_agendada)
  where contrato_id is not null and status <> 'CANCELADO';

create table public.contrato_alertas (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  contrato_id uuid not null references public.contratos(id) on delete cascade,
  conta_receber_id uuid references public.contas_receber(id) on delete cascade,
  tipo text not null check (btrim(tipo) <> '' and char_length(tipo) <= 60),
  mensagem text not null check (char_length(mensagem) <= 2000),
  resolvido boolean not null default false,
  created_at timestamptz not null default now()
);
-- One alert per overdue receivable, however often the contracts are processed.
create unique index contrato_alertas_conta_idx on public.contrato_alertas (conta_receber_id)
  where conta_receber_id is not null;
create index contrato_alertas_pendentes_idx on public.contrato_alertas (empresa_id, created_at desc)
  where not resolvido;
create index contrato_alertas_contrato_idx on public.contrato_alertas (contrato_id);

-- Numbers per company; the lock keeps two inserts from sharing one.
create function public.contratos_numerar() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_advisory_xact_lock(hashtextextended('contratos_numero:' || new.empresa_id, 0));
  new.numero := coalesce((select max(c.numero) from public.contratos c where c.empresa_id = new.empresa_id), 0) + 1;
  new.created_at := now();
  new.updated_at := now();
  return new;
end
$$;
create trigger contratos_numerar before insert on public.contratos
  for each row execute function public.contratos_numerar();
create trigger contratos_updated_at before update on public.contratos
  for each row execute function public.tocar_updated_at();

create trigger contratos_referencias_mesma_empresa before insert or update on public.contratos
  for each row execute function public.referencias_mesma_empresa(
    'cliente_id', 'clientes', 'modelo_id', 'contrato_modelos');
create trigger contrato_servicos_referencias_mesma_empresa before insert or update on public.contrato_servicos
  for each row execute function public.referencias_mesma_empresa(
    'contrato_id', 'contratos', 'servico_id', 'servicos');
create trigger contrato_agenda_config_referencias_mesma_empresa before insert or update
  on public.contrato_agenda_config
  for each row execute function public.referencias_mesma_empresa(
    'contrato_id', 'contratos', 'tecnico_id', 'empresa_usuarios', 'servico_id', 'servicos');
create trigger contrato_alertas_referencias_mesma_empresa before insert or update on public.contrato_alertas
  for each row execute function public.referencias_mesma_empresa(
    'contrato_id', 'contratos', 'conta_receber_id', 'contas_receber');
create trigger agendamentos_contrato_mesma_empresa before insert or update on public.agendamentos
  for each row execute function public.referencias_mesma_empresa('contrato_id', 'contratos');
drop trigger contas_receber_referencias_mesma_empresa on public.contas_receber;
create trigger contas_receber_referencias_mesma_empresa before insert or update on public.contas_receber
  for each row execute function public.referencias_mesma_empresa(
    'cliente_id', 'clientes', 'conta_id', 'contas', 'ordem_servico_id', 'ordens_servico', 'contrato_id', 'contratos');

alter table public.contrato_modelos enable row level security;
alter table public.contratos enable row level security;
alter table public.contrato_servicos enable row level security;
alter table public.contrato_agenda_config enable row level security;
alter table public.contrato_alertas enable row level security;

create policy contrato_modelos_select on public.contrato_modelos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy contrato_modelos_insert on public.contrato_modelos for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
create policy contrato_modelos_update on public.contrato_modelos for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')))
  with check (empresa_id = (select public.current_empresa_id()));

create policy contratos_select on public.contratos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy contratos_insert on public.contratos for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
-- Only the status changes after creation (the column grant below).
create policy contratos_update on public.contratos for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')))
  with check (empresa_id = (select public.current_empresa_id()));

create policy contrato_servicos_select on public.contrato_servicos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));

create policy contrato_agenda_config_select on public.contrato_agenda_config for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy contrato_agenda_config_insert on public.contrato_agenda_config for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
create policy contrato_agenda_config_update on public.contrato_agenda_config for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')))
  with check (empresa_id = (select public.current_empresa_id()));

create policy contrato_alertas_select on public.contrato_alertas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy contrato_alertas_update on public.contrato_alertas for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')))
  with check (empresa_id = (select public.current_empresa_id()));

revoke all on public.contrato_modelos, public.contratos, public.contrato_servicos, public.contrato_agenda_config,
  public.contrato_alertas from public, anon, authenticated, service_role;
grant select on public.contrato_modelos, public.contratos, public.contrato_servicos, public.contrato_agenda_config,
  public.contrato_alertas to authenticated;
grant insert (empresa_id, nome, titulo, clausulas, updated_at) on public.contrato_modelos to authenticated;
grant update (nome, titulo, clausulas, versao, updated_at) on public.contrato_modelos to authenticated;
grant insert (empresa_id, cliente_id, modelo_id, titulo, status, periodicidade, data_inicio, data_fim, dia_vencimento,
              valor_recorrente, renovacao_automatica, percentual_reajuste, proximo_reajuste, clausulas_snapshot)
  on public.contratos to authenticated;
grant update (status) on public.contratos to authenticated;
-- The schedule is saved as an upsert on contrato_id, which writes every column it sends.
grant insert (empresa_id, contrato_id, tecnico_id, servico_id, periodicidade, proxima_visita, hora_inicio,
              duracao_minutos, descricao, ativo, updated_at),
      update (empresa_id, contrato_id, tecnico_id, servico_id, periodicidade, proxima_visita, hora_inicio,
              duracao_minutos, descricao, ativo, updated_at)
  on public.contrato_agenda_config to authenticated;
grant update (resolvido) on public.contrato_alertas to authenticated;
grant select, insert, update, delete on public.contrato_modelos, public.contratos, public.contrato_servicos,
  public.contrato_agenda_config, public.contrato_alertas to service_role;

revoke all on function public.contratos_numerar() from public, anon, authenticated, service_role;
