-- Bench repair orders: a piece of equipment left at the shop, from intake to its return. The application
-- inserts the intake and then writes only the steps (status, their dates and the two amounts); the server
-- numbers the order, stamps the intake and keeps the life cycle, so a stale card on another computer cannot
-- undo a step.

create table public.ordens_servico_bancada (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  numero_os bigint not null,
  -- One reference to each, so the list's embedding "clientes(nome), empresa_usuarios(nome)" is unambiguous.
  cliente_id uuid references public.clientes(id) on delete set null,
  tecnico_id uuid references public.empresa_usuarios(id) on delete set null,
  equipamento text not null check (btrim(equipamento) <> '' and char_length(equipamento) <= 500),
  marca text check (char_length(marca) <= 500),
  modelo text check (char_length(modelo) <= 500),
  numero_serie text check (char_length(numero_serie) <= 500),
  defeito_relatado text check (char_length(defeito_relatado) <= 20000),
  preco_diagnostico numeric(14, 2) check (preco_diagnostico >= 0),
  status text not null default 'RECEBIDO'
    check (status in ('RECEBIDO', 'SEM_CONSERTO', 'ORCAMENTO_ENVIADO', 'APROVADO', 'RECUSADO', 'PRONTO_AVISADO',
                      'DEVOLVIDO_COM_CONSERTO', 'DEVOLVIDO_SEM_CONSERTO', 'CANCELADA')),
  data_recebido timestamptz not null default now(),
  -- The steps' times come from the device, in its local time without an offset.
  data_sem_conserto timestamp,
  data_orcamento_enviado timestamp,
  valor_orcamento numeric(14, 2) check (valor_orcamento >= 0),
  data_resposta_cliente timestamp,
  data_avisado_pronto timestamp,
  data_devolvido timestamp,
  valor_final numeric(14, 2) check (valor_final >= 0),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  unique (empresa_id, numero_os)
);
create index ordens_servico_bancada_lista_idx
  on public.ordens_servico_bancada (empresa_id, ativo, data_recebido desc);
create index ordens_servico_bancada_cliente_idx on public.ordens_servico_bancada (cliente_id);
create index ordens_servico_bancada_tecnico_idx on public.ordens_servico_bancada (tecnico_id);

-- Last number given per company; the row lock of the increment keeps two intakes from sharing a number.
create table public.ordens_servico_bancada_numeracao (
  empresa_id uuid primary key references public.empresas(id) on delete cascade,
  ultimo_numero bigint not null
);

-- Customer and technician of the order's own company (read past the caller's row security: the check must
-- not depend on which customers the caller may see).
create function public.ordens_servico_bancada_mesma_empresa() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.cliente_id is not null and not exists (
       select 1 from public.clientes c where c.id = new.cliente_id and c.empresa_id = new.empresa_id) then
    raise exception 'Cliente de outra empresa.' using errcode = '42501';
  end if;
  if new.tecnico_id is not null and not exists (
       select 1 from public.empresa_usuarios u where u.id = new.tecnico_id and u.empresa_id = new.empresa_id) then
    raise exception 'Técnico de outra empresa.' using errcode = '42501';
  end if;
  return new;
end
$$;

-- An intake: whatever the client sent, the server gives the number, the first status and the intake time,
-- and no step has happened yet.
create function public.ordens_servico_bancada_inserir() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  -- A signed-in user only for their own company and with the module's key (checked before the company's
  -- counter is touched; the row policy checks it again).
  if auth.uid() is not null and (new.empresa_id is distinct from public.current_empresa_id()
                                 or not public.has_permissao('os_bancada')) then
    raise exception 'Sem permissão para registrar OS de bancada nesta empresa.' using errcode = '42501';
  end if;
  insert into public.ordens_servico_bancada_numeracao as n (empresa_id, ultimo_numero)
  values (new.empresa_id, 1)
  on conflict (empresa_id) do update set ultimo_numero = n.ultimo_numero + 1
  returning n.ultimo_numero into new.numero_os;
  new.status := 'RECEBIDO';
  new.data_recebido := now();
  new.ativo := true;
  new.created_at := now();
  new.data_sem_conserto := null;
  new.data_orcamento_enviado := null;
  new.valor_orcamento := null;
  new.data_resposta_cliente := null;
  new.data_avisado_pronto := null;
  new.data_devolvido := null;
  new.valor_final := null;
  return new;
end
$$;

-- The life cycle: a returned or cancelled order is closed; the customer's answer follows a quote sent; no
-- order goes back to "received". Updates that leave the steps alone are not steps.
create function public.ordens_servico_bancada_etapa() returns trigger
language plpgsql set search_path = '' as $$
begin
  if (new.status, new.data_sem_conserto, new.data_orcamento_enviado, new.valor_orcamento,
      new.data_resposta_cliente, new.data_avisado_pronto, new.data_devolvido, new.valor_final)
     is not distinct from
     (old.status, old.data_sem_conserto, old.data_orcamento_enviado, old.valor_orcamento,
      old.data_resposta_cliente, old.data_avisado_pronto, old.data_devolvido, old.valor_final) then
    return new;
  end if;
  if old.status in ('DEVOLVIDO_COM_CONSERTO', 'DEVOLVIDO_SEM_CONSERTO', 'CANCELADA') then
    raise exception 'Esta OS de bancada já foi encerrada (devolvida ou cancelada) e não pode mais ser alterada.'
      using errcode = 'P0001';
  end if;
  if new.status in ('APROVADO', 'RECUSADO') and old.status <> 'ORCAMENTO_ENVIADO' then
    raise exception 'A resposta do cliente só pode ser registrada com o orçamento enviado.'
      using errcode = 'P0001';
  end if;
  if new.status = 'RECEBIDO' and old.status <> 'RECEBIDO' then
    raise exception 'Uma OS de bancada não volta para recebido.' using errcode = 'P0001';
  end if;
  return new;
end
$$;

create trigger ordens_servico_bancada_a_inserir before insert on public.ordens_servico_bancada
  for each row execute function public.ordens_servico_bancada_inserir();
create trigger ordens_servico_bancada_b_etapa before update on public.ordens_servico_bancada
  for each row execute function public.ordens_servico_bancada_etapa();
create trigger ordens_servico_bancada_c_mesma_empresa before insert or update on public.ordens_servico_bancada
  for each row execute function public.ordens_servico_bancada_mesma_empresa();
revoke execute on function public.ordens_servico_bancada_mesma_empresa(), public.ordens_servico_bancada_inserir(),
  public.ordens_servico_bancada_etapa() from public, anon, authenticated, service_role;

alter table public.ordens_servico_bancada enable row level security;
alter table public.ordens_servico_bancada_numeracao enable row level security;

-- Reading and writing need the module's key (the administrator holds every key); nothing is deleted.
create policy ordens_servico_bancada_select on public.ordens_servico_bancada for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('os_bancada')));
create policy ordens_servico_bancada_insert on public.ordens_servico_bancada for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('os_bancada')));
create policy ordens_servico_bancada_update on public.ordens_servico_bancada for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('os_bancada')))
  with check (empresa_id = (select public.current_empresa_id()));

revoke all on public.ordens_servico_bancada, public.ordens_servico_bancada_numeracao
  from public, anon, authenticated, service_role;
grant select, insert on public.ordens_servico_bancada to authenticated;
-- Only the steps are written after the intake.
grant update (status, data_sem_conserto, data_orcamento_enviado, valor_orcamento, data_resposta_cliente,
              data_avisado_pronto, data_devolvido, valor_final) on public.ordens_servico_bancada to authenticated;
grant select, insert, update, delete on public.ordens_servico_bancada, public.ordens_servico_bancada_numeracao
  to service_role;
