-- Published installers, one channel per platform; rows are published by the maker, never by the app.
create table public.app_updates (
  id uuid primary key default gen_random_uuid(),
  app_name text not null,
  version text not null,
  installer_url text not null check (installer_url ~* '^https://'),
  release_notes text,
  required boolean not null default false,
  sha256_hash text not null check (sha256_hash ~* '^\s*[0-9a-f]{64}\s*$'),
  active boolean not null default true,
  published_at timestamptz default now()
);
create index app_updates_canal_idx on public.app_updates (app_name, active, published_at desc);

alter table public.app_updates enable row level security;
create policy app_updates_select on public.app_updates for select to anon, authenticated
  using (active);
revoke insert, update, delete, truncate on public.app_updates from anon, authenticated;
