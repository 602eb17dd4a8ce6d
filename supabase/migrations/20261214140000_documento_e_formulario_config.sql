-- How a company's documents look (colours, titles, fixed texts, footer contacts) and which optional fields its
-- forms show. Everyone in the company reads them; only the administrator or the holder of the module's key
-- changes them.

-- Times here are written by the device as local time without an offset and read back as written.
create table public.empresa_documento_config (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null unique references public.empresas(id) on delete cascade,
  cor_primaria text check (cor_primaria is null or cor_primaria ~ '^#[0-9A-Fa-f]{6}$'),
  cor_secundaria text check (cor_secundaria is null or cor_secundaria ~ '^#[0-9A-Fa-f]{6}$'),
  cor_texto text check (cor_texto is null or cor_texto ~ '^#[0-9A-Fa-f]{6}$'),
  exibir_logo boolean,
  titulo_os text check (char_length(titulo_os) <= 200),
  titulo_orcamento text check (char_length(titulo_orcamento) <= 200),
  introducao_orcamento text check (char_length(introducao_orcamento) <= 20000),
  condicoes_comerciais text check (char_length(condicoes_comerciais) <= 20000),
  texto_garantia text check (char_length(texto_garantia) <= 20000),
  texto_agradecimento text check (char_length(texto_agradecimento) <= 2000),
  texto_aceite text check (char_length(texto_aceite) <= 5000),
  exibir_endereco_rodape boolean,
  exibir_telefone_rodape boolean,
  exibir_email_rodape boolean,
  created_at timestamptz not null default now(),
  updated_at timestamp
);

alter table public.empresa_documento_config enable row level security;

create policy empresa_documento_config_select on public.empresa_documento_config for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy empresa_documento_config_insert on public.empresa_documento_config for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and ((select public.is_admin_empresa()) or (select public.has_permissao('personalizacao_documentos'))));
create policy empresa_documento_config_update on public.empresa_documento_config for update to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.is_admin_empresa()) or (select public.has_permissao('personalizacao_documentos'))))
  with check (empresa_id = (select public.current_empresa_id())
              and ((select public.is_admin_empresa()) or (select public.has_permissao('personalizacao_documentos'))));
revoke delete, truncate on public.empresa_documento_config from anon, authenticated;
revoke all on public.empresa_documento_config from anon;

-- `campos` holds every form's switches in one object; it is only changed through mesclar_campos_formulario so
-- that two devices changing different switches never undo each other.
create table public.empresa_os_config (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null unique references public.empresas(id) on delete cascade,
  campos jsonb not null default '{}'::jsonb check (jsonb_typeof(campos) = 'object'),
  created_at timestamptz not null default now(),
  updated_at timestamp
);

alter table public.empresa_os_config enable row level security;

create policy empresa_os_config_select on public.empresa_os_config for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
revoke insert, update, delete, truncate on public.empresa_os_config from anon, authenticated;
revoke all on public.empresa_os_config from anon;

-- Merges the given switches into the caller's company row in one statement and answers the stored object.
-- With p_preservar_existentes the stored values win (seeding a row that another device may have just made).
create function public.mesclar_campos_formulario(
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
  values (v_empresa, p_campos, coalesce(p_updated_at, localtimestamp))
  on conflict (empresa_id) do update
    set campos = case when p_preservar_existentes then excluded.campos || c.campos
                      else c.campos || excluded.campos end,
        updated_at = excluded.updated_at
  returning c.campos into v_resultado;
  return v_resultado;
end
$$;

revoke execute on function public.mesclar_campos_formulario(jsonb, timestamp, boolean) from public, anon;
grant execute on function public.mesclar_campos_formulario(jsonb, timestamp, boolean) to authenticated, service_role;
