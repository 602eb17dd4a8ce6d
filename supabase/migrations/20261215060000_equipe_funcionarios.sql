-- The team: who may change whom. The job title decides the profile, nobody changes the own title, profile,
-- status or active flag, the company always keeps an active administrator, the e-mail (the login) stays as
-- created, and an employee made by `criar-funcionario` carries the operation id of the form that made it, so a
-- retried creation answers the same row.

alter table public.empresa_usuarios add column operacao_id uuid;
alter table public.empresa_usuarios add constraint empresa_usuarios_operacao_id_key unique (operacao_id);

-- The profile of each title offered; null for any other text.
create function public.perfil_do_cargo(p_cargo text) returns text
language sql immutable set search_path = '' as $$
  select case btrim(coalesce(p_cargo, ''))
    when 'Financeiro' then 'FINANCEIRO'
    when 'Admin' then 'ADMIN'
    when 'Técnico' then 'TECNICO'
    when 'Vendedor' then 'COMERCIAL'
  end
$$;

-- An administrator who can act for the company.
create function public.equipe_admin_ativo(p_perfil text, p_ativo boolean, p_status text) returns boolean
language sql immutable set search_path = '' as $$
  select upper(coalesce(p_perfil, '')) = 'ADMIN' and coalesce(p_ativo, false)
         and upper(coalesce(p_status, '')) not in ('BLOQUEADO', 'INATIVO')
$$;

create function public.empresa_usuarios_regras_equipe() returns trigger
language plpgsql set search_path = '' as $$
declare
  v_api boolean := current_user in ('anon', 'authenticated');
  v_perfil text;
  v_empresa uuid;
begin
  if tg_op <> 'DELETE' then
    -- The profile follows the title whenever the title is written; a profile sent alone is ignored.
    v_perfil := public.perfil_do_cargo(new.cargo);
    if v_perfil is not null then
      new.perfil := v_perfil;
    elsif tg_op = 'UPDATE' and new.cargo is not distinct from old.cargo then
      -- A title from before this list keeps the profile it was stored with.
      if v_api then
        new.perfil := old.perfil;
      end if;
    elsif v_api and tg_op = 'INSERT' and not (public.is_plataforma()
          or (new.empresa_id = public.current_empresa_id() and public.is_admin_empresa())) then
      -- Someone who may not add users at all: the insert policy refuses, as for any other table.
      null;
    elsif v_api or nullif(btrim(coalesce(new.cargo, '')), '') is not null then
      raise exception 'Selecione o cargo.' using errcode = '23514';
    end if;
  end if;

  if v_api and tg_op = 'UPDATE' then
    if new.email is distinct from old.email then
      raise exception 'O e-mail do funcionario e o login dele e nao pode ser alterado.' using errcode = '42501';
    end if;
    if old.auth_user_id = auth.uid()
       and (new.cargo is distinct from old.cargo or new.perfil is distinct from old.perfil
            or new.status is distinct from old.status or new.ativo is distinct from old.ativo) then
      raise exception 'Voce nao pode alterar o proprio cargo, perfil ou situacao.' using errcode = '42501';
    end if;
  end if;

  -- The last administrator who can act stays one.
  if v_api and tg_op <> 'INSERT' and public.equipe_admin_ativo(old.perfil, old.ativo, old.status)
     and (tg_op = 'DELETE' or not public.equipe_admin_ativo(new.perfil, new.ativo, new.status)) then
    v_empresa := old.empresa_id;
    -- Two administrators demoting each other at once: one waits for the other and then sees it.
    perform pg_advisory_xact_lock(hashtextextended('equipe_admins:' || v_empresa::text, 0));
    if not exists (
      select 1 from public.empresa_usuarios eu
      where eu.empresa_id = v_empresa and eu.id <> old.id
        and public.equipe_admin_ativo(eu.perfil, eu.ativo, eu.status)) then
      raise exception 'A empresa precisa de pelo menos um administrador ativo.' using errcode = '42501';
    end if;
  end if;

  if tg_op = 'DELETE' then
    return old;
  end if;
  return new;
end
$$;

-- Before-row triggers run by name: this one comes after empresa_usuarios_marcar_troca_senha and _proteger.
create trigger empresa_usuarios_regras_equipe before insert or update or delete on public.empresa_usuarios
  for each row execute function public.empresa_usuarios_regras_equipe();

-- A reset password must be changed again at the next sign-in, even when an earlier change was pending: the
-- flag's moment is set after the new password's.
create function public.marcar_troca_senha_obrigatoria(p_empresa_usuario_id uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  update public.empresa_usuarios
  set deve_alterar_senha = true, deve_alterar_senha_em = clock_timestamp()
  where id = p_empresa_usuario_id;
end
$$;

revoke all on function public.perfil_do_cargo(text) from public, anon, authenticated, service_role;
revoke all on function public.equipe_admin_ativo(text, boolean, text) from public, anon, authenticated, service_role;
revoke all on function public.empresa_usuarios_regras_equipe() from public, anon, authenticated, service_role;
revoke all on function public.marcar_troca_senha_obrigatoria(uuid) from public, anon, authenticated, service_role;
-- The trigger runs as the caller, so the helpers it calls are executable by the API roles.
grant execute on function public.perfil_do_cargo(text) to authenticated, service_role;
grant execute on function public.equipe_admin_ativo(text, boolean, text) to authenticated, service_role;
grant execute on function public.marcar_troca_senha_obrigatoria(uuid) to service_role;
