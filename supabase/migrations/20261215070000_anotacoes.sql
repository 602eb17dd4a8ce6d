-- Team notes: private to their author or shared with the whole company. The author and the company come from
-- the session, and only the author changes or removes a note.

create table public.anotacoes (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null default public.current_empresa_id() references public.empresas(id) on delete cascade,
  autor_id uuid not null references public.empresa_usuarios(id) on delete cascade,
  titulo text not null check (length(btrim(titulo)) between 1 and 160),
  conteudo text not null default '' check (length(conteudo) <= 20000),
  compartilhada boolean not null default false,
  fixada boolean not null default false,
  cor text not null default '#FFF7CC'
    check (cor in ('#FFF7CC', '#DBEAFE', '#DCFCE7', '#FCE7F3', '#F3E8FF', '#FFFFFF')),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index anotacoes_empresa_idx on public.anotacoes (empresa_id, fixada desc, updated_at desc);
create index anotacoes_autor_idx on public.anotacoes (autor_id);

-- The company and the author never change; the time of the change is the database's.
create function public.anotacoes_proteger() returns trigger
language plpgsql set search_path = '' as $$
begin
  if tg_op = 'UPDATE' then
    new.id := old.id;
    new.empresa_id := old.empresa_id;
    new.autor_id := old.autor_id;
    new.created_at := old.created_at;
  else
    new.created_at := now();
  end if;
  new.conteudo := coalesce(new.conteudo, '');
  new.updated_at := now();
  return new;
end
$$;
revoke all on function public.anotacoes_proteger() from public, anon, authenticated, service_role;

create trigger anotacoes_proteger before insert or update on public.anotacoes
  for each row execute function public.anotacoes_proteger();

alter table public.anotacoes enable row level security;

-- Read: the company's shared notes and one's own. Write: one's own, in one's own company.
create policy anotacoes_select on public.anotacoes for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and (compartilhada or autor_id = (select public.current_empresa_usuario_id())));
create policy anotacoes_insert on public.anotacoes for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and autor_id = (select public.current_empresa_usuario_id()));
create policy anotacoes_update on public.anotacoes for update to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and autor_id = (select public.current_empresa_usuario_id()))
  with check (empresa_id = (select public.current_empresa_id())
              and autor_id = (select public.current_empresa_usuario_id()));
create policy anotacoes_delete on public.anotacoes for delete to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and autor_id = (select public.current_empresa_usuario_id()));

revoke all on public.anotacoes from public, anon, authenticated, service_role;
grant select, delete on public.anotacoes to authenticated;
grant insert (empresa_id, autor_id, titulo, conteudo, compartilhada, fixada, cor) on public.anotacoes to authenticated;
grant update (titulo, conteudo, compartilhada, fixada, cor) on public.anotacoes to authenticated;
grant select, insert, update, delete on public.anotacoes to service_role;
