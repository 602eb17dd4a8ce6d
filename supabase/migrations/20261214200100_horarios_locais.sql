-- Times stored without an offset are local wall-clock times (the device writes them so); now that the database
-- runs in UTC, the backend's own fill-ins take the company's clock instead of the session's.
alter table public.empresa_onboarding
  alter column updated_at set default (now() at time zone public.fuso_horario_local());
alter table public.agendamento_lembretes
  alter column updated_at set default (now() at time zone public.fuso_horario_local());

create or replace function public.mesclar_campos_formulario(
  p_campos jsonb, p_updated_at timestamp default null, p_preservar_existentes boolean default false)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_resultado jsonb;
begin
  if auth.uid() is null or v_empresa is null then
    raise exception 'Empresa nao identificada.' using errcode = '42501';
  end if;
  if not (public.is_admin_empresa() or public.has_permissao('configuracoes_os')) then
    raise exception 'Sem permissao para alterar a configuracao dos formularios.' using errcode = '42501';
  end if;
  if p_campos is null or jsonb_typeof(p_campos) <> 'object' then
    raise exception 'Configuracao de campos invalida.' using errcode = '22023';
  end if;
  if exists (select 1 from jsonb_each(p_campos) e
             where jsonb_typeof(e.value) <> 'boolean' or e.key !~ '^[A-Za-z0-9_]{1,80}$') then
    raise exception 'Configuracao de campos invalida.' using errcode = '22023';
  end if;

  insert into public.empresa_os_config as c (empresa_id, campos, updated_at)
  values (v_empresa, p_campos, coalesce(p_updated_at, now() at time zone public.fuso_horario_local()))
  on conflict (empresa_id) do update
    set campos = case when p_preservar_existentes then excluded.campos || c.campos
                      else c.campos || excluded.campos end,
        updated_at = excluded.updated_at
  returning c.campos into v_resultado;
  return v_resultado;
end
$$;
