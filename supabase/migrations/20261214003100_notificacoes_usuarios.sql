-- Notices the backend addresses to one company user; the application only reads its own unread ones
-- and marks them read.
create table public.notificacoes_usuarios (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid references public.empresas(id) on delete cascade,
  destinatario_id uuid not null references public.empresa_usuarios(id) on delete cascade,
  tipo text,
  titulo text,
  mensagem text,
  referencia_tipo text,
  referencia_id text,
  dados jsonb,
  lida boolean not null default false,
  lida_em timestamptz,
  created_at timestamptz not null default now()
);
create index notificacoes_usuarios_destinatario_idx on public.notificacoes_usuarios (destinatario_id, lida, created_at desc);

alter table public.notificacoes_usuarios enable row level security;

create policy notificacoes_usuarios_select on public.notificacoes_usuarios for select to authenticated
  using (destinatario_id = (select public.current_empresa_usuario_id()));
create policy notificacoes_usuarios_update on public.notificacoes_usuarios for update to authenticated
  using (destinatario_id = (select public.current_empresa_usuario_id()))
  with check (destinatario_id = (select public.current_empresa_usuario_id()));

-- Rows are created by the backend; users may only flip the read flag of their own.
revoke insert, update, delete, truncate on public.notificacoes_usuarios from anon, authenticated;
grant update (lida, lida_em) on public.notificacoes_usuarios to authenticated;
