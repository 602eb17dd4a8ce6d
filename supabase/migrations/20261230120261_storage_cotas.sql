-- Storage per company and per user. What each company's objects hold (its first folder is the company) is kept
-- as they change, and an upload past the company's quota is refused; what each user sent in the current minute
-- too, so that one login cannot fill the database's disk at network speed. Uploads made without a signed-in
-- user (the service role, the database's own jobs) are counted, never refused.
create table public.storage_uso_empresas (
  empresa_id uuid primary key,
  bytes bigint not null default 0,
  objetos integer not null default 0
);
create table public.storage_envios_usuarios (
  usuario_id uuid not null,
  minuto timestamptz not null,
  bytes bigint not null default 0,
  objetos integer not null default 0,
  primary key (usuario_id, minuto)
);
alter table public.storage_uso_empresas enable row level security;
alter table public.storage_envios_usuarios enable row level security;
revoke all on public.storage_uso_empresas, public.storage_envios_usuarios from public, anon, authenticated, service_role;
grant select, insert, update, delete on public.storage_uso_empresas, public.storage_envios_usuarios to service_role;

create function public.storage_contar_objetos() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  -- 20 GB and 200,000 objects per company; per user and minute, 500 MB and 120 uploads.
  c_cota_bytes constant bigint := 20::bigint * 1024 * 1024 * 1024;
  c_cota_objetos constant integer := 200000;
  c_minuto_bytes constant bigint := 500::bigint * 1024 * 1024;
  c_minuto_objetos constant integer := 120;
  v_usuario uuid := auth.uid();
  v_novo bigint := 0;
  v_antigo bigint := 0;
  v_empresa_nova uuid;
  v_empresa_antiga uuid;
  v_uso public.storage_uso_empresas;
  v_envio public.storage_envios_usuarios;
begin
  if tg_op <> 'DELETE' then
    v_novo := case when new.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (new.metadata ->> 'size')::bigint else 0 end;
    v_empresa_nova := case when split_part(new.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                           then split_part(new.name, '/', 1)::uuid end;
  end if;
  if tg_op <> 'INSERT' then
    v_antigo := case when old.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (old.metadata ->> 'size')::bigint else 0 end;
    v_empresa_antiga := case when split_part(old.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                             then split_part(old.name, '/', 1)::uuid end;
  end if;
  if v_empresa_antiga is not null then
    update public.storage_uso_empresas set bytes = bytes - v_antigo, objetos = objetos - 1
    where empresa_id = v_empresa_antiga;
  end if;
  if v_empresa_nova is not null then
    insert into public.storage_uso_empresas as u (empresa_id, bytes, objetos) values (v_empresa_nova, v_novo, 1)
    on conflict (empresa_id) do update set bytes = u.bytes + excluded.bytes, objetos = u.objetos + 1
    returning * into v_uso;
    -- Only growth is refused: a company past its quota can still replace with less and remove.
    if v_usuario is not null and (v_uso.bytes > c_cota_bytes or v_uso.objetos > c_cota_objetos)
       and (tg_op = 'INSERT' or v_novo > v_antigo or v_empresa_nova is distinct from v_empresa_antiga) then
      raise exception 'A empresa atingiu o limite de armazenamento.' using errcode = 'PT413';
    end if;
  end if;
  if tg_op <> 'DELETE' and v_usuario is not null then
    delete from public.storage_envios_usuarios where usuario_id = v_usuario and minuto < date_trunc('minute', now());
    insert into public.storage_envios_usuarios as e (usuario_id, minuto, bytes, objetos)
    values (v_usuario, date_trunc('minute', now()), v_novo, 1)
    on conflict (usuario_id, minuto) do update set bytes = e.bytes + excluded.bytes, objetos = e.objetos + 1
    returning * into v_envio;
    if v_envio.bytes > c_minuto_bytes or v_envio.objetos > c_minuto_objetos then
      raise exception 'Muitos envios de arquivos em pouco tempo: aguarde um minuto.' using errcode = 'PT429';
    end if;
  end if;
  return null;
end
$$;
revoke all on function public.storage_contar_objetos() from public, anon, authenticated, service_role;

create trigger storage_contar_objetos after insert or update or delete on storage.objects
  for each row execute function public.storage_contar_objetos();

insert into public.storage_uso_empresas (empresa_id, bytes, objetos)
select split_part(o.name, '/', 1)::uuid,
       sum(case when o.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (o.metadata ->> 'size')::bigint else 0 end),
       count(*)
from storage.objects o
where split_part(o.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
group by 1;
