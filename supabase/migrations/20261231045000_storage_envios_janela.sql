-- Uploads per user and per company over the last 60 seconds, whatever the clock's minute: counted by calendar
-- minute, one user sent twice the allowance across a minute's edge, and a company's users each sent their own.
-- What each user and company sent in the window is kept as times and sizes in one row, locked while an upload is
-- counted, so concurrent uploads are counted one after the other. Uploads made without a signed-in user (the
-- service role, the database's own jobs) are not counted, never refused.
create table public.storage_envios_janela (
  chave text primary key,
  quando timestamptz[] not null default '{}',
  bytes bigint[] not null default '{}'
);
alter table public.storage_envios_janela enable row level security;
revoke all on public.storage_envios_janela from public, anon, authenticated, service_role;
grant select, insert, update, delete on public.storage_envios_janela to service_role;

create function public.storage_limitar_envios() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  -- In any 60 seconds: per user 500 MB and 120 uploads, per company 1 GB and 300 uploads.
  c_janela constant interval := interval '60 seconds';
  c_usuario_bytes constant bigint := 500::bigint * 1024 * 1024;
  c_usuario_objetos constant integer := 120;
  c_empresa_bytes constant bigint := 1024::bigint * 1024 * 1024;
  c_empresa_objetos constant integer := 300;
  v_usuario uuid := auth.uid();
  v_agora timestamptz := clock_timestamp();
  v_bytes bigint;
  v_empresa text;
  v_chave text;
  v_janela public.storage_envios_janela;
  v_total bigint;
  v_objetos integer;
begin
  if v_usuario is null then
    return null;
  end if;
  v_bytes := case when new.metadata ->> 'size' ~ '^[0-9]{1,18}$' then (new.metadata ->> 'size')::bigint else 0 end;
  v_empresa := case when split_part(new.name, '/', 1) ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    then split_part(new.name, '/', 1) end;
  -- The user first, then the company: every upload locks in that order.
  foreach v_chave in array array['usuario:' || v_usuario, 'empresa:' || v_empresa] loop
    continue when v_chave is null;
    insert into public.storage_envios_janela as j (chave) values (v_chave)
    on conflict (chave) do update set chave = excluded.chave
    returning * into v_janela;
    select coalesce(array_agg(e.q order by e.q), '{}'), coalesce(array_agg(e.b order by e.q), '{}'),
           coalesce(sum(e.b), 0) + v_bytes, count(*) + 1
      into v_janela.quando, v_janela.bytes, v_total, v_objetos
      from unnest(v_janela.quando, v_janela.bytes) as e(q, b)
     where e.q > v_agora - c_janela;
    update public.storage_envios_janela
       set quando = v_janela.quando || v_agora, bytes = v_janela.bytes || v_bytes
     where chave = v_chave;
    if v_chave like 'usuario:%' and (v_total > c_usuario_bytes or v_objetos > c_usuario_objetos) then
      raise exception 'Muitos envios de arquivos em pouco tempo: aguarde um minuto.' using errcode = 'PT429';
    end if;
    if v_chave like 'empresa:%' and (v_total > c_empresa_bytes or v_objetos > c_empresa_objetos) then
      raise exception 'Muitos envios de arquivos da empresa em pouco tempo: aguarde um minuto.' using errcode = 'PT429';
    end if;
  end loop;
  return null;
end
$$;
revoke all on function public.storage_limitar_envios() from public, anon, authenticated, service_role;

create trigger storage_limitar_envios after insert or update on storage.objects
  for each row execute function public.storage_limitar_envios();
