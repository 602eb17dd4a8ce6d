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

CREATE FUNCTION public.ve_agenda_de_todos() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.is_plataforma() or public.is_admin_empresa()
      or exists (select 1 from public.empresa_usuario_permissoes p
                 where p.empresa_usuario_id = public.current_empresa_usuario_id() and p.permissao = 'agenda_todos')
$$;
