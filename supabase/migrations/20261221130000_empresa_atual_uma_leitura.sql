-- The caller's identity is read once per look-up. Written as a filter on every row, the signed-in user's id
-- (the JSON of the request's claims, parsed again each time) was worked out for each company user of every
-- company the scan went through: the planner costs it as a cheap comparison and keeps a full scan of the table,
-- so each call took longer as companies were added (about 0.8 ms a call with a hundred of them, and a company's
-- contract processing asks thousands of times, once per reference it writes). As a sub-select it is worked out
-- once and the row is found by its key. Same rows, same rules, same grants.
create or replace function public.current_empresa_usuario_id() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_id uuid;
begin
  select eu.id into v_id
  from public.empresa_usuarios eu
  where eu.auth_user_id = (select auth.uid())
    and eu.ativo
    and upper(eu.status) not in ('BLOQUEADO', 'INATIVO')
    and not eu.deve_alterar_senha;
  return v_id;
end
$$;

create or replace function public.current_empresa_id() returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid;
begin
  select eu.empresa_id into v_empresa
  from public.empresa_usuarios eu
  where eu.auth_user_id = (select auth.uid())
    and eu.ativo
    and upper(eu.status) not in ('BLOQUEADO', 'INATIVO')
    and not eu.deve_alterar_senha;
  return v_empresa;
end
$$;

create or replace function public.is_plataforma() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.plataforma_usuarios p where p.auth_user_id = (select auth.uid()) and p.ativo)
$$;

-- A referenced row is found by its key alone, then its company compared: asked for the key and the company
-- together, the planner could walk the company's index (a fresh company is missing from the statistics, so it
-- looks small) and read every row of the company for each reference.
create or replace function public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  v_existe boolean;
begin
  -- Callable by the API roles (the trigger runs as them): a signed-in user asks only about the own company.
  if auth.uid() is not null and p_empresa is distinct from public.current_empresa_id()
     and not public.is_plataforma() then
    return false;
  end if;
  execute format('select coalesce((select r.empresa_id = $2 from public.%I r where r.id = $1), false)', p_tabela)
    into v_existe using p_id, p_empresa;
  return v_existe;
end
$$;
