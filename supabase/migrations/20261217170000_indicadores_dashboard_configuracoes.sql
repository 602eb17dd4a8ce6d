-- The blocks each user shows on the indicators page: one row per company and login, read and written only by
-- that login in its own company (the policies tie every row the API reaches to the caller's login).
create table public.dashboard_configuracoes (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  auth_user_id uuid default auth.uid() references auth.users(id) on delete cascade,
  widgets jsonb not null default '[]'::jsonb
    check (jsonb_typeof(widgets) = 'array' and jsonb_array_length(widgets) <= 50),
  updated_at timestamp not null default (now() at time zone public.fuso_horario_local()),
  unique (empresa_id, auth_user_id)
);

alter table public.dashboard_configuracoes enable row level security;
create policy dashboard_configuracoes_select on public.dashboard_configuracoes for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and auth_user_id = (select auth.uid()));
create policy dashboard_configuracoes_insert on public.dashboard_configuracoes for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id()) and auth_user_id = (select auth.uid()));
create policy dashboard_configuracoes_update on public.dashboard_configuracoes for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and auth_user_id = (select auth.uid()))
  with check (empresa_id = (select public.current_empresa_id()) and auth_user_id = (select auth.uid()));

revoke all on public.dashboard_configuracoes from public, anon, authenticated, service_role;
grant select, insert, update on public.dashboard_configuracoes to authenticated;
grant select, insert, update, delete on public.dashboard_configuracoes to service_role;
