-- A contract's visit the user saved in the agenda stays as the user left it. The agenda's save writes no title
-- (and may change the technician, service or times), so comparing the visit's own columns with the schedule
-- took every edited visit for one that no longer fits, and the next "Programar visitas" save cancelled it, with
-- its description, note and reminder, and made a bare one. Now each visit the system makes keeps the key of
-- the schedule's columns it was made with; the agenda's save drops it. Reconciling cancels a visit still on its
-- planned day only when it is the system's own and the schedule's columns changed since.
alter table public.agendamentos add column agenda_chave text;

-- The schedule's columns a visit is made from, as one text.
create function public.contratos_visita_chave(p_cliente_id uuid, p_tecnico_id uuid, p_servico_id uuid, p_titulo text,
                                              p_hora_inicio time, p_hora_fim time) returns text
language sql immutable set search_path = '' as $$
  select md5(jsonb_build_array(p_cliente_id, p_tecnico_id, p_servico_id, p_titulo, p_hora_inicio, p_hora_fim)::text)
$$;
revoke all on function public.contratos_visita_chave(uuid, uuid, uuid, text, time, time)
  from public, anon, authenticated, service_role;

-- Every writer of a contract's visits (the schedule's save and the company's processing) gets the key here.
create function public.agendamentos_agenda_chave() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.contrato_id is not null and new.data_prevista is not null then
    new.agenda_chave := public.contratos_visita_chave(new.cliente_id, new.tecnico_id, new.servico_id, new.titulo,
                                                      new.hora_inicio, new.hora_fim);
  end if;
  return new;
end
$$;
revoke all on function public.agendamentos_agenda_chave() from public, anon, authenticated, service_role;
create trigger agendamentos_agenda_chave before insert on public.agendamentos
  for each row execute function public.agendamentos_agenda_chave();

-- Visits made before: one never saved in the agenda still holds its title, and its columns are those the
-- schedule had when it was made. Their times of change stay as they were.
alter table public.agendamentos disable trigger agendamentos_updated_at;
update public.agendamentos a
set agenda_chave = public.contratos_visita_chave(a.cliente_id, a.tecnico_id, a.servico_id, a.titulo, a.hora_inicio,
                                                 a.hora_fim)
where a.contrato_id is not null and a.data_prevista is not null and a.titulo is not null;
alter table public.agendamentos enable trigger agendamentos_updated_at;

-- As before; the open visits that differ from the schedule are those whose key differs.
create or replace function public.contratos_gerar_visitas(p_contrato_id uuid, p_hoje date, p_reconciliar boolean)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_c public.contratos;
  v_cfg public.contrato_agenda_config;
  v_inicio time;
  v_fim time;
  v_titulo text;
  v_chave text;
  v_serie date[] := '{}';
  v_novas date[] := '{}';
  v_data date;
  v_proxima date;
  v_n integer;
  v_ultimo_n integer;
  v_ate date;
  v_feitas integer := 0;
  v_linhas integer;
begin
  select * into v_c from public.contratos c where c.id = p_contrato_id;
  select * into v_cfg from public.contrato_agenda_config g where g.contrato_id = p_contrato_id;
  if v_c.id is null or v_cfg.id is null then
    return 0;
  end if;
  if not v_cfg.ativo or upper(v_c.status) <> 'ATIVO' then
    if p_reconciliar then
      update public.agendamentos a set status = 'CANCELADO', data_prevista = null
      where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje;
    end if;
    return 0;
  end if;

  v_inicio := v_cfg.hora_inicio::time;
  v_fim := v_inicio + make_interval(mins => v_cfg.duracao_minutos);
  v_titulo := coalesce(nullif(btrim(v_cfg.descricao), ''), v_c.titulo);
  v_chave := public.contratos_visita_chave(v_c.cliente_id, v_cfg.tecnico_id, v_cfg.servico_id, v_titulo, v_inicio,
                                           v_fim);
  -- Far enough to judge the open visits already made (one may lie past the horizon).
  v_ate := greatest(p_hoje + 90, coalesce((select max(a.data_prevista) from public.agendamentos a
                                           where a.contrato_id = p_contrato_id and a.status = 'ABERTO'), p_hoje));
  v_n := public.contratos_passo_antes(v_cfg.proxima_visita, v_cfg.periodicidade, p_hoje);
  v_ultimo_n := v_n + 2000;
  loop
    v_data := public.contratos_data_serie(v_cfg.proxima_visita, v_cfg.periodicidade, v_n);
    exit when v_n > v_ultimo_n or (v_c.data_fim is not null and v_data > v_c.data_fim);
    exit when v_data > v_ate and v_proxima is not null;
    if v_data >= p_hoje then
      v_proxima := coalesce(v_proxima, v_data);
      v_serie := v_serie || v_data;
      if v_data <= p_hoje + 90 or v_data = v_proxima then
        v_novas := v_novas || v_data;
      end if;
    end if;
    v_n := v_n + 1;
  end loop;

  if p_reconciliar then
    update public.agendamentos a set status = 'CANCELADO', data_prevista = null
    where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje
      and a.data_prevista is not null
      and (a.data_prevista >= p_hoje and not a.data_prevista = any(v_serie)
           or a.data_agendada = a.data_prevista and a.agenda_chave is distinct from v_chave
              and a.agenda_chave is not null);
  end if;

  foreach v_data in array v_novas loop
    insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                     hora_inicio, hora_fim, status, contrato_id, data_prevista)
    values (v_c.empresa_id, v_c.cliente_id, v_cfg.tecnico_id, v_cfg.servico_id, v_titulo, v_data, v_inicio, v_fim,
            'ABERTO', v_c.id, v_data)
    on conflict (contrato_id, data_prevista) where contrato_id is not null do nothing;
    get diagnostics v_linhas = row_count;
    v_feitas := v_feitas + v_linhas;
  end loop;

  if v_proxima is not null and v_proxima <> v_cfg.proxima_visita then
    update public.contrato_agenda_config set proxima_visita = v_proxima where id = v_cfg.id;
  end if;
  return v_feitas;
end
$$;

-- As before; an existing visit saved here is the user's from now on.
create or replace function public.salvar_agendamento(p_agendamento jsonb, p_lembrete jsonb default null,
                                          p_manter_lembrete boolean default false)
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
    observacao_interna = excluded.observacao_interna, ativo = true, agenda_chave = null
  where a.empresa_id = v_empresa
  returning * into v_linha;
  if v_linha.id is null then
    raise exception 'Agendamento de outra empresa.' using errcode = '42501';
  end if;

  if (p_lembrete is null or jsonb_typeof(p_lembrete) = 'null') and coalesce(p_manter_lembrete, false) then
    null;
  elsif p_lembrete is null or jsonb_typeof(p_lembrete) = 'null' then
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
