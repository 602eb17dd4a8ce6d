-- The agenda: per-company view settings, the service link and same-company check, reminders that go with
-- their appointment, the kept duration, and one transactional save of an appointment with its reminder.

create table public.agenda_configuracoes (
  empresa_id uuid primary key references public.empresas(id) on delete cascade,
  dias_trabalho integer[] not null default '{1,2,3,4,5,6}'
    check (cardinality(dias_trabalho) between 1 and 7 and dias_trabalho <@ '{1,2,3,4,5,6,7}'::integer[]
           and array_position(dias_trabalho, null) is null),
  hora_inicio time not null default '06:00',
  hora_fim time not null default '21:00',
  updated_at timestamp not null default (now() at time zone public.fuso_horario_local()),
  constraint agenda_configuracoes_horas check (hora_inicio < hora_fim)
);

alter table public.agenda_configuracoes enable row level security;
create policy agenda_configuracoes_select on public.agenda_configuracoes for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy agenda_configuracoes_insert on public.agenda_configuracoes for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda')));
create policy agenda_configuracoes_update on public.agenda_configuracoes for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('agenda')))
  with check (empresa_id = (select public.current_empresa_id()));

revoke all on public.agenda_configuracoes from public, anon, authenticated, service_role;
grant select, insert, update on public.agenda_configuracoes to authenticated;
grant select, insert, update, delete on public.agenda_configuracoes to service_role;

-- An appointment's service is a service of the same company.
update public.agendamentos a set servico_id = null
 where servico_id is not null
   and not exists (select 1 from public.servicos s where s.id = a.servico_id and s.empresa_id = a.empresa_id);
alter table public.agendamentos
  add constraint agendamentos_servico_id_fkey foreign key (servico_id) references public.servicos(id) on delete set null;
create index agendamentos_servico_idx on public.agendamentos (servico_id);

create or replace function public.agenda_mesma_empresa() returns trigger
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
    if new.servico_id is not null and not exists (
         select 1 from public.servicos s where s.id = new.servico_id and s.empresa_id = new.empresa_id) then
      raise exception 'Servico de outra empresa.' using errcode = '42501';
    end if;
  elsif new.agendamento_id is not null and not exists (
         select 1 from public.agendamentos a where a.id = new.agendamento_id and a.empresa_id = new.empresa_id) then
    raise exception 'Agendamento de outra empresa.' using errcode = '42501';
  end if;
  return new;
end
$$;
revoke all on function public.agenda_mesma_empresa() from public, anon, authenticated, service_role;

-- A reminder lives and dies with its appointment; the ones already left without one go.
delete from public.agendamento_lembretes where agendamento_id is null;
alter table public.agendamento_lembretes drop constraint agendamento_lembretes_agendamento_id_fkey;
alter table public.agendamento_lembretes
  alter column agendamento_id set not null,
  add constraint agendamento_lembretes_agendamento_id_fkey
    foreign key (agendamento_id) references public.agendamentos(id) on delete cascade;

-- The duration follows the times: an end not after the start lies on the next day.
create function public.agendamentos_duracao() returns trigger
language plpgsql set search_path = '' as $$
begin
  if new.hora_inicio is not null and new.hora_fim is not null then
    new.duracao_minutos := ((extract(epoch from (new.hora_fim - new.hora_inicio))::integer / 60) % 1440 + 1440) % 1440;
  end if;
  return new;
end
$$;
revoke all on function public.agendamentos_duracao() from public, anon, authenticated, service_role;
create trigger agendamentos_duracao before insert or update of hora_inicio, hora_fim on public.agendamentos
  for each row execute function public.agendamentos_duracao();
update public.agendamentos set hora_fim = hora_fim where hora_inicio is not null and hora_fim is not null;
create trigger agendamentos_updated_at before update on public.agendamentos
  for each row execute function public.tocar_updated_at();

-- One save: the appointment (by the id the form made when it opened) and its reminder, in one transaction,
-- under the caller's own rights (row-level security applies). A repeated call with the same id changes the
-- same rows. p_lembrete null removes the reminder.
create function public.salvar_agendamento(p_agendamento jsonb, p_lembrete jsonb default null)
returns jsonb
language plpgsql volatile security invoker set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_id uuid;
  v_linha public.agendamentos;
begin
  if auth.uid() is null or v_empresa is null then
    raise exception 'Empresa nao identificada.' using errcode = '42501';
  end if;
  if p_agendamento is null or jsonb_typeof(p_agendamento) <> 'object' then
    raise exception 'Agendamento invalido.' using errcode = '22023';
  end if;
  v_id := nullif(p_agendamento->>'id', '')::uuid;
  if v_id is null then
    raise exception 'Agendamento sem identificador.' using errcode = '22023';
  end if;
  if coalesce(p_agendamento->>'data_agendada', '') = '' then
    raise exception 'Data invalida' using errcode = '22023';
  end if;

  insert into public.agendamentos as a (id, empresa_id, cliente_id, tecnico_id, servico_id, titulo, descricao,
    data_agendada, hora_inicio, hora_fim, status, endereco_atendimento, cidade_atendimento, observacao_interna, ativo)
  values (v_id, v_empresa, nullif(p_agendamento->>'cliente_id', '')::uuid, nullif(p_agendamento->>'tecnico_id', '')::uuid,
    nullif(p_agendamento->>'servico_id', '')::uuid, null, nullif(btrim(p_agendamento->>'descricao'), ''),
    (p_agendamento->>'data_agendada')::date, (p_agendamento->>'hora_inicio')::time, (p_agendamento->>'hora_fim')::time,
    coalesce(nullif(p_agendamento->>'status', ''), 'ABERTO'), nullif(btrim(p_agendamento->>'endereco_atendimento'), ''),
    nullif(btrim(p_agendamento->>'cidade_atendimento'), ''), nullif(btrim(p_agendamento->>'observacao_interna'), ''),
    true)
  on conflict (id) do update set
    cliente_id = excluded.cliente_id, tecnico_id = excluded.tecnico_id, servico_id = excluded.servico_id,
    titulo = null, descricao = excluded.descricao, data_agendada = excluded.data_agendada,
    hora_inicio = excluded.hora_inicio, hora_fim = excluded.hora_fim, status = excluded.status,
    endereco_atendimento = excluded.endereco_atendimento, cidade_atendimento = excluded.cidade_atendimento,
    observacao_interna = excluded.observacao_interna, ativo = true
  where a.empresa_id = v_empresa
  returning * into v_linha;
  if v_linha.id is null then
    raise exception 'Agendamento de outra empresa.' using errcode = '42501';
  end if;

  if p_lembrete is null or jsonb_typeof(p_lembrete) = 'null' then
    delete from public.agendamento_lembretes where agendamento_id = v_id;
  else
    if jsonb_typeof(p_lembrete) <> 'object' or coalesce(p_lembrete->>'lembrar_em', '') = '' then
      raise exception 'Lembrete invalido.' using errcode = '22023';
    end if;
    insert into public.agendamento_lembretes as l (empresa_id, agendamento_id, antecedencia_minutos, lembrar_em,
      lembrar_tecnico, lembrar_cliente, canal_cliente, status_interno, cliente_enviado_em, mensagem_cliente, lido_em,
      updated_at)
    values (v_empresa, v_id, (p_lembrete->>'antecedencia_minutos')::integer, (p_lembrete->>'lembrar_em')::timestamptz,
      true, coalesce((p_lembrete->>'lembrar_cliente')::boolean, false),
      coalesce(nullif(p_lembrete->>'canal_cliente', ''), 'WHATSAPP'), 'PENDENTE', null, null, null,
      coalesce((p_lembrete->>'updated_at')::timestamp, now() at time zone public.fuso_horario_local()))
    on conflict (agendamento_id) do update set
      antecedencia_minutos = excluded.antecedencia_minutos, lembrar_em = excluded.lembrar_em, lembrar_tecnico = true,
      lembrar_cliente = excluded.lembrar_cliente, canal_cliente = excluded.canal_cliente, status_interno = 'PENDENTE',
      cliente_enviado_em = null, mensagem_cliente = null, lido_em = null, updated_at = excluded.updated_at;
  end if;
  return to_jsonb(v_linha);
end
$$;
revoke all on function public.salvar_agendamento(jsonb, jsonb) from public, anon, authenticated, service_role;
grant execute on function public.salvar_agendamento(jsonb, jsonb) to authenticated;
