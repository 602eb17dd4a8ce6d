-- Funcoes de empresa equipe. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.concluir_troca_senha_inicial() RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_usuario public.empresa_usuarios;
begin
  if auth.uid() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  select * into v_usuario from public.empresa_usuarios where auth_user_id = auth.uid();
  -- Voluntary changes call this too: nothing pending, nothing to do.
  if not found or not v_usuario.deve_alterar_senha then
    return;
  end if;
  if v_usuario.senha_alterada_em is null or v_usuario.deve_alterar_senha_em is null
     or v_usuario.senha_alterada_em <= v_usuario.deve_alterar_senha_em then
    raise exception 'Altere a senha antes de concluir o primeiro acesso.' using errcode = '42501';
  end if;
  update public.empresa_usuarios set deve_alterar_senha = false where id = v_usuario.id;
end
$$;

CREATE FUNCTION public.current_empresa_id() RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.current_empresa_usuario_id() RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.empresa_com_permissao(p_empresa_id uuid, p_chave text) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  if v_empresa is null or (p_empresa_id is not null and p_empresa_id <> v_empresa) then
    raise exception 'Acesso negado.' using errcode = '42501';
  end if;
  if not public.has_permissao(p_chave) then
    raise exception 'Sem permissao para %.', p_chave using errcode = '42501';
  end if;
  return v_empresa;
end
$$;

CREATE FUNCTION public.empresa_excluir_dependentes() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v record;
begin
  for v in
    with recursive tabelas as (
      select c.oid, c.relname from pg_class c
      join pg_attribute a on a.attrelid = c.oid and a.attname = 'empresa_id' and not a.attisdropped
      where c.relnamespace = 'public'::regnamespace and c.relkind = 'r' and c.relname <> 'empresas'
    ), refs as (
      select f.conrelid as filha, f.confrelid as mae from pg_constraint f
      join tabelas t1 on t1.oid = f.conrelid join tabelas t2 on t2.oid = f.confrelid
      where f.contype = 'f' and f.conrelid <> f.confrelid
      union
      -- A line without a company of its own (a purchase's, a sale's) goes with its parent: what it names
      -- counts as named by the parent.
      select dono.confrelid, outra.confrelid from pg_constraint dono
      join pg_constraint outra on outra.conrelid = dono.conrelid and outra.contype = 'f'
      join tabelas t1 on t1.oid = dono.confrelid join tabelas t2 on t2.oid = outra.confrelid
      where dono.contype = 'f' and dono.confdeltype = 'c' and outra.confrelid <> dono.confrelid
        and dono.conrelid not in (select oid from tabelas)
    ), altura (oid, n) as (
      select t.oid, 0 from tabelas t
      union all
      select r.mae, a.n + 1 from altura a join refs r on r.filha = a.oid where a.n < 40
    )
    select t.relname, max(a.n) as n from altura a join tabelas t on t.oid = a.oid
    group by t.relname order by max(a.n), t.relname
  loop
    execute format('delete from public.%I where empresa_id = $1', v.relname) using old.id;
  end loop;
  return null;
end
$_$;

CREATE FUNCTION public.empresa_usuarios_marcar_troca_senha() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if current_user in ('anon', 'authenticated') then
    if tg_op = 'INSERT' then
      new.deve_alterar_senha_em := null;
      new.senha_alterada_em := null;
    else
      new.deve_alterar_senha_em := old.deve_alterar_senha_em;
      new.senha_alterada_em := old.senha_alterada_em;
    end if;
  end if;
  if new.deve_alterar_senha and (tg_op = 'INSERT' or not old.deve_alterar_senha) then
    -- clock_timestamp: a password set earlier in the same transaction is still older than the flag.
    new.deve_alterar_senha_em := clock_timestamp();
  end if;
  return new;
end
$$;

CREATE FUNCTION public.empresa_usuarios_proteger() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if current_user in ('anon', 'authenticated') and not public.is_plataforma() then
    if tg_op = 'INSERT' then
      if new.auth_user_id is not null then
        raise exception 'O login de um usuario so pode ser vinculado pelo cadastro de funcionarios.'
          using errcode = '42501';
      end if;
    elsif new.id <> old.id
       or new.empresa_id is distinct from old.empresa_id
       or new.auth_user_id is distinct from old.auth_user_id then
      raise exception 'Empresa e login de um usuario nao podem ser alterados.' using errcode = '42501';
    end if;
  end if;
  new.updated_at := now();
  return new;
end
$$;

CREATE FUNCTION public.empresa_usuarios_regras_equipe() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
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

CREATE FUNCTION public.empresas_logo_do_projeto() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $_$
declare
  v_base text := public.url_projeto();
  v_prefixo text;
begin
  -- The server's own jobs and the database's owner may point elsewhere (tests serve logos locally).
  if current_user not in ('anon', 'authenticated') or new.logo_url is null or (tg_op = 'UPDATE' and new.logo_url is not distinct from old.logo_url) then
    return new;
  end if;
  v_prefixo := coalesce(v_base, '') || '/storage/v1/object/public/logos-empresas/' || new.id::text || '/logo.';
  if (v_base is not null and (left(new.logo_url, length(v_prefixo)) <> v_prefixo
                              or substr(new.logo_url, length(v_prefixo) + 1) not in ('png', 'jpg', 'jpeg', 'webp')))
     or new.logo_url !~ ('^https?://[^/?#@]+/storage/v1/object/public/logos-empresas/' || new.id::text
                         || '/logo\.(png|jpg|jpeg|webp)$') then
    raise exception 'Endereco da logo invalido.' using errcode = '23514';
  end if;
  return new;
end
$_$;

CREATE FUNCTION public.empresas_proteger() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $_$
declare
  -- What the company screen writes; the rest is the administrator's (or the platform's).
  v_livres text[] := array['razao_social', 'nome_fantasia', 'tipo_pessoa', 'cpf_cnpj', 'responsavel_nome',
    'responsavel_cpf', 'telefone', 'email', 'cep', 'logradouro', 'numero', 'bairro', 'cidade', 'uf', 'complemento',
    'modo_os', 'logo_url', 'updated_at'];
begin
  if current_user not in ('anon', 'authenticated') or public.is_plataforma() then
    return new;
  end if;
  if not public.is_admin_empresa() and (to_jsonb(new) - v_livres) is distinct from (to_jsonb(old) - v_livres) then
    raise exception 'Somente o administrador altera estes dados da empresa.' using errcode = '42501';
  end if;
  -- The documents fetch the logo from this address: only the company's own object in the logo bucket.
  if new.logo_url is distinct from old.logo_url and new.logo_url is not null
     and new.logo_url !~ ('^https?://[^/?#@]+/storage/v1/object/public/logos-empresas/' || new.id::text
                          || '/logo\.(png|jpg|jpeg|webp)$') then
    raise exception 'Endereco da logo invalido.' using errcode = '23514';
  end if;
  if new.razao_social is distinct from old.razao_social and btrim(coalesce(new.razao_social, '')) = '' then
    raise exception 'Informe a razao social.' using errcode = '23514';
  end if;
  return new;
end
$_$;

CREATE FUNCTION public.equipe_admin_ativo(p_perfil text, p_ativo boolean, p_status text) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select upper(coalesce(p_perfil, '')) = 'ADMIN' and coalesce(p_ativo, false)
         and upper(coalesce(p_status, '')) not in ('BLOQUEADO', 'INATIVO')
$$;

CREATE FUNCTION public.has_permissao(chave text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.is_plataforma()
      or public.is_admin_empresa()
      or exists (
        select 1 from public.empresa_usuario_permissoes p
        where p.empresa_usuario_id = public.current_empresa_usuario_id() and p.permissao = chave)
$$;

CREATE FUNCTION public.is_admin_empresa() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select exists (
    select 1 from public.empresa_usuarios eu
    where eu.id = public.current_empresa_usuario_id() and upper(eu.perfil) = 'ADMIN')
$$;

CREATE FUNCTION public.is_plataforma() RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select exists (select 1 from public.plataforma_usuarios p where p.auth_user_id = (select auth.uid()) and p.ativo)
$$;

CREATE FUNCTION public.marcar_troca_senha_obrigatoria(p_empresa_usuario_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  update public.empresa_usuarios
  set deve_alterar_senha = true, deve_alterar_senha_em = clock_timestamp()
  where id = p_empresa_usuario_id;
end
$$;

CREATE FUNCTION public.mesclar_campos_formulario(p_campos jsonb, p_updated_at timestamp without time zone DEFAULT NULL::timestamp without time zone, p_preservar_existentes boolean DEFAULT false) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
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
$_$;

CREATE FUNCTION public.perfil_do_cargo(p_cargo text) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select case btrim(coalesce(p_cargo, ''))
    when 'Financeiro' then 'FINANCEIRO'
    when 'Admin' then 'ADMIN'
    when 'Técnico' then 'TECNICO'
    when 'Vendedor' then 'COMERCIAL'
  end
$$;

CREATE FUNCTION public.permissoes_usuario_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if current_user in ('anon', 'authenticated') or auth.uid() is null or public.is_plataforma() then
    return new;
  end if;
  if tg_op = 'UPDATE' and new.empresa_usuario_id is not distinct from old.empresa_usuario_id then
    return new;
  end if;
  if not public.referencia_da_empresa('empresa_usuarios', new.empresa_usuario_id, public.current_empresa_id()) then
    raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
      detail = 'empresa_usuario_permissoes.empresa_usuario_id';
  end if;
  return new;
end
$$;

CREATE FUNCTION public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_existe boolean;
begin
  -- Callable by the API roles (the trigger runs as them): a signed-in user asks only about the own company.
  if auth.uid() is not null and p_empresa is distinct from public.current_empresa_id()
     and not public.is_plataforma() then
    return false;
  end if;
  -- Found by its key alone, then its company compared (see referencias_mesma_empresa).
  case p_tabela
  when 'agendamentos' then select r.empresa_id = p_empresa into v_existe from public.agendamentos r where r.id = p_id;
  when 'categorias_produto' then
    select r.empresa_id = p_empresa into v_existe from public.categorias_produto r where r.id = p_id;
  when 'categorias_servico' then
    select r.empresa_id = p_empresa into v_existe from public.categorias_servico r where r.id = p_id;
  when 'clientes' then select r.empresa_id = p_empresa into v_existe from public.clientes r where r.id = p_id;
  when 'contas' then select r.empresa_id = p_empresa into v_existe from public.contas r where r.id = p_id;
  when 'contas_receber' then
    select r.empresa_id = p_empresa into v_existe from public.contas_receber r where r.id = p_id;
  when 'contrato_modelos' then
    select r.empresa_id = p_empresa into v_existe from public.contrato_modelos r where r.id = p_id;
  when 'contratos' then select r.empresa_id = p_empresa into v_existe from public.contratos r where r.id = p_id;
  when 'despesas' then select r.empresa_id = p_empresa into v_existe from public.despesas r where r.id = p_id;
  when 'empresa_usuarios' then
    select r.empresa_id = p_empresa into v_existe from public.empresa_usuarios r where r.id = p_id;
  when 'formas_pagamento' then
    select r.empresa_id = p_empresa into v_existe from public.formas_pagamento r where r.id = p_id;
  when 'fornecedores' then select r.empresa_id = p_empresa into v_existe from public.fornecedores r where r.id = p_id;
  when 'orcamentos' then select r.empresa_id = p_empresa into v_existe from public.orcamentos r where r.id = p_id;
  when 'ordens_servico' then
    select r.empresa_id = p_empresa into v_existe from public.ordens_servico r where r.id = p_id;
  when 'produtos' then select r.empresa_id = p_empresa into v_existe from public.produtos r where r.id = p_id;
  when 'servicos' then select r.empresa_id = p_empresa into v_existe from public.servicos r where r.id = p_id;
  else
    execute format('select (select r.empresa_id = $2 from public.%I r where r.id = $1)', p_tabela)
      into v_existe using p_id, p_empresa;
  end case;
  return coalesce(v_existe, false);
end
$_$;

CREATE FUNCTION public.referencias_inseridas_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $_$
declare
  v_api boolean := current_user in ('anon', 'authenticated');
  v_empresa_atual uuid := case when v_api then public.current_empresa_id() end;
  v_plataforma boolean := v_api and public.is_plataforma();
  v_coluna text;
  v_ref record;
begin
  for i in 0 .. tg_nargs / 2 - 1 loop
    v_coluna := tg_argv[2 * i];
    for v_ref in execute format('select distinct n.empresa_id, n.%1$I as id from novas n where n.%1$I is not null',
                                v_coluna)
    loop
      -- An API role's row of another company is refused by its policy.
      continue when v_api and v_ref.empresa_id is distinct from v_empresa_atual and not v_plataforma;
      if not public.referencia_da_empresa(tg_argv[2 * i + 1], v_ref.id, v_ref.empresa_id) then
        raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
          detail = format('%s.%s', tg_table_name, v_coluna);
      end if;
    end loop;
  end loop;
  return null;
end
$_$;

CREATE FUNCTION public.referencias_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
  v_empresa uuid := (v_novo ->> 'empresa_id')::uuid;
  v_coluna text;
  v_id text;
begin
  if current_user in ('anon', 'authenticated') and v_empresa is distinct from public.current_empresa_id()
     and not public.is_plataforma() then
    return new;
  end if;
  for i in 0 .. tg_nargs / 2 - 1 loop
    v_coluna := tg_argv[2 * i];
    v_id := v_novo ->> v_coluna;
    continue when v_id is null or v_id is not distinct from v_antigo ->> v_coluna;
    if not public.referencia_da_empresa(tg_argv[2 * i + 1], v_id::uuid, v_empresa) then
      raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
        detail = format('%s.%s', tg_table_name, v_coluna);
    end if;
  end loop;
  return new;
end
$$;

CREATE FUNCTION public.registrar_solicitacao_acesso(p_nome text, p_empresa text, p_telefone text, p_email text, p_canal_senha text, p_tipo_solicitacao text, p_origem text) RETURNS text
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_email text := lower(btrim(p_email));
  v_origem text := public.hash_origem(p_origem);
begin
  -- One request per e-mail and per address at a time, so two at once cannot both slip under a limit.
  perform pg_advisory_xact_lock(hashtext('solicitacoes_acesso:' || v_email));
  perform pg_advisory_xact_lock(hashtext('solicitacoes_acesso:' || v_origem));
  if (select count(*) from public.solicitacoes_acesso
      where email = v_email and created_at > now() - interval '1 hour') >= 3
     or (select count(*) from public.solicitacoes_acesso
         where origem_hash = v_origem and created_at > now() - interval '1 hour') >= 30 then
    return 'limite';
  end if;
  insert into public.solicitacoes_acesso (nome, empresa, telefone, email, canal_senha, tipo_solicitacao, origem_hash)
  values (btrim(p_nome), btrim(p_empresa), btrim(p_telefone), v_email, p_canal_senha, p_tipo_solicitacao, v_origem);
  return 'ok';
end
$$;

CREATE FUNCTION public.registrar_solicitacao_senha(p_email text, p_origem text) RETURNS text
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_email text := lower(btrim(p_email));
  v_origem text := public.hash_origem(p_origem);
  v_usuario public.empresa_usuarios;
  v_solicitacao uuid;
begin
  perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario:' || v_origem));
  if (select count(*) from public.solicitacoes_senha_funcionario
      where origem_hash = v_origem and created_at > now() - interval '1 hour') >= 30 then
    return 'limite';
  end if;
  perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario:' || v_email));
  if (select count(*) from public.solicitacoes_senha_funcionario
      where email = v_email and created_at > now() - interval '1 hour') >= 3 then
    return 'ok';
  end if;
  select * into v_usuario from public.empresa_usuarios
  where lower(email) = v_email and ativo and upper(perfil) <> 'ADMIN'
  order by created_at limit 1;
  if v_usuario.id is not null then
    perform pg_advisory_xact_lock(hashtext('solicitacoes_senha_funcionario:' || v_usuario.empresa_id::text));
    if (select count(*) from public.solicitacoes_senha_funcionario
        where empresa_id = v_usuario.empresa_id and created_at > now() - interval '1 hour') >= 50 then
      return 'ok';
    end if;
  end if;
  insert into public.solicitacoes_senha_funcionario (email, empresa_id, empresa_usuario_id, origem_hash)
  values (v_email, v_usuario.empresa_id, v_usuario.id, v_origem)
  returning id into v_solicitacao;
  if v_usuario.id is not null then
    insert into public.notificacoes_usuarios
      (empresa_id, destinatario_id, tipo, titulo, mensagem, referencia_tipo, referencia_id, dados)
    select v_usuario.empresa_id, adm.id, 'SOLICITACAO_SENHA', 'Pedido de nova senha',
           coalesce(nullif(btrim(v_usuario.nome), ''), v_email) || ' (' || v_email
             || ') pediu uma nova senha de acesso.',
           'solicitacoes_senha_funcionario', v_solicitacao::text,
           jsonb_build_object('empresa_usuario_id', v_usuario.id, 'email', v_email)
    from public.empresa_usuarios adm
    where adm.empresa_id = v_usuario.empresa_id and adm.ativo and upper(adm.perfil) = 'ADMIN';
  end if;
  return 'ok';
end
$$;

CREATE FUNCTION public.registrar_troca_senha() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if new.encrypted_password is distinct from old.encrypted_password then
    update public.empresa_usuarios set senha_alterada_em = clock_timestamp() where auth_user_id = new.id;
  end if;
  return null;
end
$$;

CREATE FUNCTION public.substituir_permissoes_usuario(p_usuario_id uuid, p_chaves text[]) RETURNS SETOF text
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_alvo public.empresa_usuarios;
begin
  if auth.uid() is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  select * into v_alvo from public.empresa_usuarios where id = p_usuario_id;
  -- Another company's user is reported exactly like a missing one.
  if not found or not (public.is_plataforma() or v_alvo.empresa_id = public.current_empresa_id()) then
    raise exception 'Funcionario nao encontrado.' using errcode = 'PT404';
  end if;
  if not (public.is_plataforma() or public.is_admin_empresa()) then
    raise exception 'Somente o administrador da empresa altera permissoes.' using errcode = '42501';
  end if;
  if v_alvo.auth_user_id = auth.uid() then
    raise exception 'Voce nao pode alterar as proprias permissoes.' using errcode = '42501';
  end if;

  if exists (select 1 from unnest(p_chaves) k where btrim(k) !~ '^[a-z0-9_]{1,64}$' and btrim(k) <> '') then
    raise exception 'Chave de permissao invalida.';
  end if;

  delete from public.empresa_usuario_permissoes where empresa_usuario_id = p_usuario_id;
  insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao)
  select distinct p_usuario_id, btrim(k)
  from unnest(coalesce(p_chaves, '{}'::text[])) as k
  where k is not null and btrim(k) <> '';

  return query
    select p.permissao from public.empresa_usuario_permissoes p
    where p.empresa_usuario_id = p_usuario_id order by p.permissao;
end
$_$;

CREATE FUNCTION public.url_projeto() RETURNS text
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_url text := nullif(btrim(current_setting('app.project_url', true)), '');
begin
  if v_url is null and to_regclass('vault.decrypted_secrets') is not null then
    execute 'select decrypted_secret from vault.decrypted_secrets where name = ''project_url'' limit 1' into v_url;
  end if;
  return rtrim(v_url, '/');
end
$$;
