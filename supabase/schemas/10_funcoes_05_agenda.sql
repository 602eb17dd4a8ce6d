-- Funcoes de agenda. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.agenda_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.agendamento_visivel(p_agendamento_id uuid) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select exists (select 1 from public.agendamentos a
                 where a.id = p_agendamento_id and a.empresa_id = public.current_empresa_id()
                   and (public.ve_agenda_de_todos() or a.tecnico_id = public.current_empresa_usuario_id()))
$$;

CREATE FUNCTION public.agendamentos_agenda_chave() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if new.contrato_id is not null and new.data_prevista is not null then
    new.agenda_chave := public.contratos_visita_chave(new.cliente_id, new.tecnico_id, new.servico_id, new.titulo,
                                                      new.hora_inicio, new.hora_fim);
  end if;
  return new;
end
$$;

CREATE FUNCTION public.agendamentos_duracao() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if new.hora_inicio is not null and new.hora_fim is not null then
    new.duracao_minutos := ((extract(epoch from (new.hora_fim - new.hora_inicio))::integer / 60) % 1440 + 1440) % 1440;
  end if;
  return new;
end
$$;

CREATE FUNCTION public.agendamentos_inseridos_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if exists (select 1 from novas n
             where n.cliente_id is not null
               and not exists (select 1 from public.clientes c where c.id = n.cliente_id and c.empresa_id = n.empresa_id))
  then
    raise exception 'Cliente de outra empresa.' using errcode = '42501';
  end if;
  if exists (select 1 from novas n
             where n.tecnico_id is not null
               and not exists (select 1 from public.empresa_usuarios u
                               where u.id = n.tecnico_id and u.empresa_id = n.empresa_id)) then
    raise exception 'Tecnico de outra empresa.' using errcode = '42501';
  end if;
  if exists (select 1 from novas n
             where n.servico_id is not null
               and not exists (select 1 from public.servicos s where s.id = n.servico_id and s.empresa_id = n.empresa_id))
  then
    raise exception 'Servico de outra empresa.' using errcode = '42501';
  end if;
  return null;
end
$$;

CREATE FUNCTION public.salvar_agendamento(p_agendamento jsonb, p_lembrete jsonb DEFAULT NULL::jsonb, p_manter_lembrete boolean DEFAULT false) RETURNS jsonb
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.ve_agenda_de_todos() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.is_plataforma() or public.is_admin_empresa()
      or exists (select 1 from public.empresa_usuario_permissoes p
                 where p.empresa_usuario_id = public.current_empresa_usuario_id() and p.permissao = 'agenda_todos')
$$;
