-- Customers, appointments and appointment reminders: the columns the main screen's bell and the
-- service orders rely on. The agenda and customers modules extend these tables with their own files.

create table public.clientes (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  tipo_pessoa text not null default 'FISICA' check (tipo_pessoa in ('FISICA', 'JURIDICA')),
  nome text not null,
  nome_fantasia text,
  cpf_cnpj text,
  rg_ie text,
  telefone text,
  telefone2 text,
  email text,
  cep text,
  logradouro text,
  numero text,
  bairro text,
  cidade text,
  uf text,
  complemento text,
  referencia text,
  observacao text,
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index clientes_empresa_nome_idx on public.clientes (empresa_id, nome);

create table public.agendamentos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  cliente_id uuid references public.clientes(id),
  tecnico_id uuid references public.empresa_usuarios(id),
  servico_id uuid,
  titulo text,
  descricao text,
  data_agendada date not null,
  hora_inicio time,
  hora_fim time,
  duracao_minutos integer,
  status text not null default 'ABERTO',
  endereco_atendimento text,
  cidade_atendimento text,
  observacao_interna text,
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index agendamentos_empresa_data_idx on public.agendamentos (empresa_id, data_agendada desc);
create index agendamentos_tecnico_idx on public.agendamentos (tecnico_id);

create table public.agendamento_lembretes (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  -- Deleting an appointment keeps its reminder row; the bell's inner join leaves such rows out.
  agendamento_id uuid unique references public.agendamentos(id) on delete set null,
  antecedencia_minutos integer,
  lembrar_em timestamptz,
  lembrar_tecnico boolean not null default true,
  lembrar_cliente boolean not null default false,
  canal_cliente text check (canal_cliente is null or canal_cliente in ('WHATSAPP', 'EMAIL')),
  status_interno text not null default 'PENDENTE' check (status_interno in ('PENDENTE', 'LIDO', 'CANCELADO')),
  cliente_enviado_em timestamptz,
  mensagem_cliente text,
  lido_em timestamptz,
  updated_at timestamp default now()
);
create index agendamento_lembretes_devidos_idx on public.agendamento_lembretes (empresa_id, status_interno, lembrar_em desc);

-- Every child row must point at rows of its own company.
create function public.agenda_mesma_empresa() returns trigger
language plpgsql set search_path = '' as $$
begin
  if tg_table_name = 'agendamentos' then
    if new.cliente_id is not null and not exists (
         select 1 from public.clientes c where c.id = new.cliente_id and c.empresa_id = new.empresa_id) then
      raise exception 'Cliente de outra empresa.' using errcode = '42501';
    end if;
    if new.tecnico_id is not null and not exists (
         select 1 from public.empresa_usuarios u where u.id = new.tecnico_id and u.empresa_id = new.empresa_id) then
      raise exception 'Tecnico de outra empresa.' using errcode = '42501';
    end if;
  elsif new.agendamento_id is not null and not exists (
         select 1 from public.agendamentos a where a.id = new.agendamento_id and a.empresa_id = new.empresa_id) then
    raise exception 'Agendamento de outra empresa.' using errcode = '42501';
  end if;
  return new;
end
$$;
create trigger agendamentos_mesma_empresa before insert or update on public.agendamentos
  for each row execute function public.agenda_mesma_empresa();
create trigger agendamento_lembretes_mesma_empresa before insert or update on public.agendamento_lembretes
  for each row execute function public.agenda_mesma_empresa();
create trigger clientes_updated_at before update on public.clientes
  for each row execute function public.tocar_updated_at();
revoke execute on function public.agenda_mesma_empresa() from public, anon, authenticated, service_role;

-- Who sees every technician's appointments: the administrator, a platform operator, or an employee
-- holding `agenda_todos`. Everyone else only the appointments where they are the technician.
create function public.ve_agenda_de_todos() returns boolean
language sql stable security definer set search_path = '' as $$
  select public.is_plataforma() or public.is_admin_empresa()
      or exists (select 1 from public.empresa_usuario_permissoes p
                 where p.empresa_usuario_id = public.current_empresa_usuario_id() and p.permissao = 'agenda_todos')
$$;
grant execute on function public.ve_agenda_de_todos() to authenticated, service_role;

alter table public.clientes enable row level security;
alter table public.agendamentos enable row level security;
alter table public.agendamento_lembretes enable row level security;

create policy clientes_select on public.clientes for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
-- Customers are also created from the agenda, the orders and the quotes.
create policy clientes_insert on public.clientes for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and ((select public.has_permissao('clientes')) or (select public.has_permissao('agenda'))
                   or (select public.has_permissao('ordens_servico')) or (select public.has_permissao('orcamentos'))
                   or (select public.has_permissao('os_bancada'))));
create policy clientes_update on public.clientes for update to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('clientes')) or (select public.has_permissao('agenda'))))
  with check (empresa_id = (select public.current_empresa_id()));
create policy clientes_delete on public.clientes for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('clientes')));

create policy agendamentos_select on public.agendamentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.ve_agenda_de_todos()) or tecnico_id = (select public.current_empresa_usuario_id())));
create policy agendamentos_insert on public.agendamentos for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda'))
              and ((select public.ve_agenda_de_todos()) or tecnico_id = (select public.current_empresa_usuario_id())));
create policy agendamentos_update on public.agendamentos for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda'))
         and ((select public.ve_agenda_de_todos()) or tecnico_id = (select public.current_empresa_usuario_id())))
  with check (empresa_id = (select public.current_empresa_id())
              and ((select public.ve_agenda_de_todos()) or tecnico_id = (select public.current_empresa_usuario_id())));
create policy agendamentos_delete on public.agendamentos for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda'))
         and ((select public.ve_agenda_de_todos()) or tecnico_id = (select public.current_empresa_usuario_id())));

-- A reminder is visible exactly when its appointment is.
create policy agendamento_lembretes_select on public.agendamento_lembretes for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.ve_agenda_de_todos())
              or exists (select 1 from public.agendamentos a
                         where a.id = agendamento_id and a.tecnico_id = (select public.current_empresa_usuario_id()))));
create policy agendamento_lembretes_insert on public.agendamento_lembretes for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda'))
              and ((select public.ve_agenda_de_todos())
                   or exists (select 1 from public.agendamentos a
                              where a.id = agendamento_id and a.tecnico_id = (select public.current_empresa_usuario_id()))));
-- Marking read (the bell) needs no agenda key: the technician reads their own reminders.
create policy agendamento_lembretes_update on public.agendamento_lembretes for update to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.ve_agenda_de_todos())
              or exists (select 1 from public.agendamentos a
                         where a.id = agendamento_id and a.tecnico_id = (select public.current_empresa_usuario_id()))))
  with check (empresa_id = (select public.current_empresa_id()));
create policy agendamento_lembretes_delete on public.agendamento_lembretes for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda'))
         and ((select public.ve_agenda_de_todos())
              or exists (select 1 from public.agendamentos a
                         where a.id = agendamento_id and a.tecnico_id = (select public.current_empresa_usuario_id()))));
