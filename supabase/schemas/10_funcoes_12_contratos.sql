-- Funcoes de contratos. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.contratos_data_serie(p_base date, p_periodicidade text, p_n integer) RETURNS date
    LANGUAGE sql IMMUTABLE
    AS $$
  select case p_periodicidade when 'SEMANAL' then p_base + 7 * p_n when 'QUINZENAL' then p_base + 14 * p_n
              else public.os_adicionar_meses(p_base, p_n * public.contratos_meses(p_periodicidade)) end
$$;

CREATE FUNCTION public.contratos_dias_previstos(p_empresa_id uuid, p_hoje date) RETURNS TABLE(config_id uuid, contrato_id uuid, atual date, proxima date, data date)
    LANGUAGE sql STABLE
    AS $$
  with passos as materialized (
    select g.id as config_id, c.id as contrato_id, g.proxima_visita, g.periodicidade, c.data_fim,
           public.contratos_passo_antes(g.proxima_visita, g.periodicidade, p_hoje) as n0
    from public.contratos c
    cross join lateral (select * from public.contrato_agenda_config g
                        where g.contrato_id = c.id and g.ativo offset 0) g
    where c.empresa_id = p_empresa_id and c.status = 'ATIVO'
  ),
  serie as materialized (
    select p.config_id, p.contrato_id, p.proxima_visita, s.data
    from passos p
    cross join lateral (
      select public.contratos_data_serie(p.proxima_visita, p.periodicidade, p.n0 + k) as data
      from generate_series(0, case p.periodicidade when 'SEMANAL' then 14 when 'QUINZENAL' then 8
                                                   when 'MENSAL' then 5 else 3 end) k
    ) s
    where s.data >= p_hoje and (p.data_fim is null or s.data <= p.data_fim)
  ),
  proximas as materialized (
    select config_id, min(proxima_visita) as atual, min(data) as proxima from serie group by config_id
  )
  select s.config_id, s.contrato_id, p.atual, p.proxima, s.data
  from serie s
  join proximas p on p.config_id = s.config_id
  where s.data <= p_hoje + 90 or s.data = p.proxima
$$;

CREATE FUNCTION public.contratos_gerar_visitas(p_contrato_id uuid, p_hoje date, p_reconciliar boolean) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_c public.contratos;
  v_cfg public.contrato_agenda_config;
  v_inicio time;
  v_fim time;
  v_titulo text;
  v_chave text;
  v_serie date[] := '{}';
  v_novas date[] := '{}';
  v_data date;
  v_proxima date;
  v_n integer;
  v_ultimo_n integer;
  v_ate date;
  v_feitas integer := 0;
  v_linhas integer;
begin
  select * into v_c from public.contratos c where c.id = p_contrato_id;
  select * into v_cfg from public.contrato_agenda_config g where g.contrato_id = p_contrato_id;
  if v_c.id is null or v_cfg.id is null then
    return 0;
  end if;
  if not v_cfg.ativo or upper(v_c.status) <> 'ATIVO' then
    if p_reconciliar then
      update public.agendamentos a set status = 'CANCELADO', data_prevista = null
      where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje;
    end if;
    return 0;
  end if;

  v_inicio := v_cfg.hora_inicio::time;
  v_fim := v_inicio + make_interval(mins => v_cfg.duracao_minutos);
  v_titulo := coalesce(nullif(btrim(v_cfg.descricao), ''), v_c.titulo);
  v_chave := public.contratos_visita_chave(v_c.cliente_id, v_cfg.tecnico_id, v_cfg.servico_id, v_titulo, v_inicio,
                                           v_fim);
  -- Far enough to judge the open visits already made (one may lie past the horizon).
  v_ate := greatest(p_hoje + 90, coalesce((select max(a.data_prevista) from public.agendamentos a
                                           where a.contrato_id = p_contrato_id and a.status = 'ABERTO'), p_hoje));
  v_n := public.contratos_passo_antes(v_cfg.proxima_visita, v_cfg.periodicidade, p_hoje);
  v_ultimo_n := v_n + 2000;
  loop
    v_data := public.contratos_data_serie(v_cfg.proxima_visita, v_cfg.periodicidade, v_n);
    exit when v_n > v_ultimo_n or (v_c.data_fim is not null and v_data > v_c.data_fim);
    exit when v_data > v_ate and v_proxima is not null;
    if v_data >= p_hoje then
      v_proxima := coalesce(v_proxima, v_data);
      v_serie := v_serie || v_data;
      if v_data <= p_hoje + 90 or v_data = v_proxima then
        v_novas := v_novas || v_data;
      end if;
    end if;
    v_n := v_n + 1;
  end loop;

  if p_reconciliar then
    update public.agendamentos a set status = 'CANCELADO', data_prevista = null
    where a.contrato_id = p_contrato_id and a.status = 'ABERTO' and a.data_agendada >= p_hoje
      and a.data_prevista is not null
      and (a.data_prevista >= p_hoje and not a.data_prevista = any(v_serie)
           or a.data_agendada = a.data_prevista and a.agenda_chave is distinct from v_chave
              and a.agenda_chave is not null);
  end if;

  foreach v_data in array v_novas loop
    insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                     hora_inicio, hora_fim, status, contrato_id, data_prevista)
    values (v_c.empresa_id, v_c.cliente_id, v_cfg.tecnico_id, v_cfg.servico_id, v_titulo, v_data, v_inicio, v_fim,
            'ABERTO', v_c.id, v_data)
    on conflict (contrato_id, data_prevista) where contrato_id is not null do nothing;
    get diagnostics v_linhas = row_count;
    v_feitas := v_feitas + v_linhas;
  end loop;

  if v_proxima is not null and v_proxima <> v_cfg.proxima_visita then
    update public.contrato_agenda_config set proxima_visita = v_proxima where id = v_cfg.id;
  end if;
  return v_feitas;
end
$$;

CREATE FUNCTION public.contratos_meses(p_periodicidade text) RETURNS integer
    LANGUAGE sql IMMUTABLE
    AS $$
  select case p_periodicidade when 'MENSAL' then 1 when 'BIMESTRAL' then 2 when 'TRIMESTRAL' then 3
                              when 'SEMESTRAL' then 6 when 'ANUAL' then 12 end
$$;

CREATE FUNCTION public.contratos_numerar() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  perform pg_advisory_xact_lock(hashtextextended('contratos_numero:' || new.empresa_id, 0));
  new.numero := coalesce((select max(c.numero) from public.contratos c where c.empresa_id = new.empresa_id), 0) + 1;
  new.created_at := now();
  new.updated_at := now();
  return new;
end
$$;

CREATE FUNCTION public.contratos_passo_antes(p_base date, p_periodicidade text, p_data date) RETURNS integer
    LANGUAGE sql IMMUTABLE
    AS $$
  select greatest(0, case p_periodicidade
    when 'SEMANAL' then (p_data - p_base) / 7 - 1
    when 'QUINZENAL' then (p_data - p_base) / 14 - 1
    else ((extract(year from p_data)::integer - extract(year from p_base)::integer) * 12
          + extract(month from p_data)::integer - extract(month from p_base)::integer)
         / public.contratos_meses(p_periodicidade) - 1 end)
$$;

CREATE FUNCTION public.contratos_processar(p_empresa_id uuid, p_hoje date) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    SET jit TO 'off'
    AS $$
declare
  v_c public.contratos;
  v_fim date;
  v_anos integer;
  v_valor numeric;
  v_proximo date;
  v_cobrancas integer := 0;
  v_visitas integer := 0;
  v_reajustes integer := 0;
  v_alertas integer := 0;
  v_visitas_devidas boolean;
begin
  if not pg_try_advisory_xact_lock(hashtextextended('contratos_processar:' || p_empresa_id, 0)) then
    return null;
  end if;

  -- Renewal: a passed end moves on by whole years until it reaches today.
  for v_c in select * from public.contratos c
             where c.empresa_id = p_empresa_id and c.status = 'ATIVO' and c.renovacao_automatica
               and c.data_fim < p_hoje
             order by c.numero
  loop
    v_anos := 0;
    v_fim := v_c.data_fim;
    while v_fim < p_hoje loop
      v_anos := v_anos + 1;
      v_fim := public.os_adicionar_meses(v_c.data_fim, 12 * v_anos);
    end loop;
    update public.contratos set data_fim = v_fim where id = v_c.id;
  end loop;

  -- Readjustment: each anniversary passed, in cents, before the period's charge is made.
  for v_c in select * from public.contratos c
             where c.empresa_id = p_empresa_id and c.status = 'ATIVO' and c.percentual_reajuste is not null
               and c.proximo_reajuste <= p_hoje
             order by c.numero
  loop
    v_valor := v_c.valor_recorrente;
    v_anos := 0;
    v_proximo := v_c.proximo_reajuste;
    while v_proximo <= p_hoje loop
      v_valor := greatest(round(v_valor * (1 + v_c.percentual_reajuste / 100), 2), 0);
      v_anos := v_anos + 1;
      v_proximo := public.os_adicionar_meses(v_c.proximo_reajuste, 12 * v_anos);
    end loop;
    update public.contratos set valor_recorrente = v_valor, proximo_reajuste = v_proximo where id = v_c.id;
    v_reajustes := v_reajustes + v_anos;
  end loop;

  -- The receivable of the period that holds today, due on the first billing day from the period's start.
  insert into public.contas_receber (empresa_id, cliente_id, conta_id, contrato_id, competencia, descricao,
                                     vencimento, valor_total, valor_recebido, status, ativo)
  select p_empresa_id, c.cliente_id, null, c.id, to_char(c.inicio, 'YYYY-MM'),
         'Contrato ' || c.numero || ' - ' || to_char(c.inicio, 'MM/YYYY'),
         case when make_date(extract(year from c.inicio)::integer, extract(month from c.inicio)::integer,
                             c.dia_vencimento) < c.inicio
              then (make_date(extract(year from c.inicio)::integer, extract(month from c.inicio)::integer,
                              c.dia_vencimento) + interval '1 month')::date
              else make_date(extract(year from c.inicio)::integer, extract(month from c.inicio)::integer,
                             c.dia_vencimento) end,
         c.valor_recorrente, 0, 'PENDENTE', true
  from (
    select c.id, c.cliente_id, c.numero, c.dia_vencimento, c.valor_recorrente, c.data_fim,
           case when public.os_adicionar_meses(c.data_inicio, p.i * p.k) > p_hoje
                then public.os_adicionar_meses(c.data_inicio, (p.i - 1) * p.k)
                else public.os_adicionar_meses(c.data_inicio, p.i * p.k) end as inicio
    from public.contratos c
    cross join lateral (
      select public.contratos_meses(c.periodicidade) as k,
             ((extract(year from p_hoje)::integer - extract(year from c.data_inicio)::integer) * 12
              + extract(month from p_hoje)::integer - extract(month from c.data_inicio)::integer)
             / public.contratos_meses(c.periodicidade) as i
    ) p
    where c.empresa_id = p_empresa_id and c.status = 'ATIVO' and p_hoje >= c.data_inicio
  ) c
  where (c.data_fim is null or c.inicio <= c.data_fim)
    and not exists (select 1 from public.contas_receber cr
                    where cr.contrato_id = c.id and cr.competencia = to_char(c.inicio, 'YYYY-MM')
                    offset 0)
  order by c.numero
  on conflict (contrato_id, competencia) do nothing;
  get diagnostics v_cobrancas = row_count;

  -- First whether any visit is due: a planned day no visit holds (cancelled ones included), or a next visit
  -- to move on; a run with all made writes nothing below.
  with dias as materialized (
    select * from public.contratos_dias_previstos(p_empresa_id, p_hoje)
  )
  select exists (select 1 from dias d where d.atual <> d.proxima)
      or exists (select 1 from dias d
                 where not exists (select 1 from public.agendamentos a
                                   where a.contrato_id = d.contrato_id and a.data_prevista = d.data
                                   offset 0))
  into v_visitas_devidas;

  -- Only a planned day no visit holds is added, so a visit moved or cancelled in the agenda stays as the user
  -- left it.
  if v_visitas_devidas then
    with dias as materialized (
      select * from public.contratos_dias_previstos(p_empresa_id, p_hoje)
    ),
    novas as (
      insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, servico_id, titulo, data_agendada,
                                       hora_inicio, hora_fim, status, contrato_id, data_prevista)
      select c.empresa_id, c.cliente_id, g.tecnico_id, g.servico_id,
             coalesce(nullif(btrim(g.descricao), ''), c.titulo), d.data, g.hora_inicio::time,
             g.hora_inicio::time + make_interval(mins => g.duracao_minutos), 'ABERTO', c.id, d.data
      from dias d
      cross join lateral (select * from public.contratos c where c.id = d.contrato_id offset 0) c
      cross join lateral (select * from public.contrato_agenda_config g where g.id = d.config_id offset 0) g
      where not exists (select 1 from public.agendamentos a
                        where a.contrato_id = d.contrato_id and a.data_prevista = d.data
                        offset 0)
      order by c.numero, d.data
      on conflict (contrato_id, data_prevista) where contrato_id is not null do nothing
      returning 1
    ),
    movidas as (
      update public.contrato_agenda_config g set proxima_visita = d.proxima
      from (select distinct config_id, proxima from dias where atual <> proxima) d
      where g.id = any (array(select config_id from dias where atual <> proxima))
        and g.id = d.config_id and g.proxima_visita <> d.proxima
    )
    select count(*) into v_visitas from novas;
  end if;

  insert into public.contrato_alertas (empresa_id, contrato_id, conta_receber_id, tipo, mensagem)
  select p_empresa_id, c.id, cr.id, 'COBRANCA_ATRASADA',
         format('Cobranca "%s" vencida em %s.', cr.descricao, to_char(cr.vencimento, 'DD/MM/YYYY'))
  from public.contas_receber cr
  cross join lateral (select c.id from public.contratos c where c.id = cr.contrato_id and c.status = 'ATIVO'
                      offset 0) c
  where cr.empresa_id = p_empresa_id and cr.ativo
    and cr.status in ('PENDENTE', 'VENCIDO', 'PARCIAL') and cr.vencimento < p_hoje
    and not exists (select 1 from public.contrato_alertas a where a.conta_receber_id = cr.id offset 0)
  on conflict (conta_receber_id) where conta_receber_id is not null do nothing;
  get diagnostics v_alertas = row_count;

  return jsonb_build_object('cobrancas', v_cobrancas, 'visitas', v_visitas, 'reajustes', v_reajustes,
                            'alertas', v_alertas);
end
$$;

CREATE FUNCTION public.contratos_resumo(p_resultado jsonb) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select case when p_resultado is null then 'Processamento ja em andamento.' else
    concat_ws(', ',
      (p_resultado ->> 'cobrancas') || case when (p_resultado ->> 'cobrancas')::integer = 1 then ' cobranca' else ' cobrancas' end,
      (p_resultado ->> 'visitas') || case when (p_resultado ->> 'visitas')::integer = 1 then ' visita' else ' visitas' end,
      (p_resultado ->> 'reajustes') || case when (p_resultado ->> 'reajustes')::integer = 1 then ' reajuste' else ' reajustes' end,
      (p_resultado ->> 'alertas') || case when (p_resultado ->> 'alertas')::integer = 1 then ' alerta' else ' alertas' end)
  end
$$;

CREATE FUNCTION public.contratos_status_visitas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if old.status = 'ATIVO' and new.status <> 'ATIVO' then
    update public.agendamentos a set status = 'CANCELADO', data_prevista = null
    where a.contrato_id = new.id and a.status = 'ABERTO' and a.data_agendada >= public.hoje_local();
  end if;
  return null;
end
$$;

CREATE FUNCTION public.contratos_visita_chave(p_cliente_id uuid, p_tecnico_id uuid, p_servico_id uuid, p_titulo text, p_hora_inicio time without time zone, p_hora_fim time without time zone) RETURNS text
    LANGUAGE sql IMMUTABLE
    SET search_path TO ''
    AS $$
  select md5(jsonb_build_array(p_cliente_id, p_tecnico_id, p_servico_id, p_titulo, p_hora_inicio, p_hora_fim)::text)
$$;

CREATE FUNCTION public.gerar_visitas_contrato(p_contrato_id uuid) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_c public.contratos;
  v_cfg public.contrato_agenda_config;
begin
  select * into v_c from public.contratos c where c.id = p_contrato_id and c.empresa_id = public.current_empresa_id();
  if v_c.id is null or not public.has_permissao('contratos') then
    raise exception 'Acesso negado.' using errcode = '42501';
  end if;
  -- After a processing of the company that is under way.
  perform pg_advisory_xact_lock(hashtextextended('contratos_processar:' || v_c.empresa_id, 0));
  select * into v_cfg from public.contrato_agenda_config g where g.contrato_id = v_c.id;
  if v_cfg.id is null then
    raise exception 'Programacao de visitas nao encontrada.';
  end if;
  if upper(v_c.status) <> 'ATIVO' then
    raise exception 'Ative o contrato antes de programar as visitas.';
  end if;
  if v_cfg.ativo and v_c.data_fim is not null and v_cfg.proxima_visita > v_c.data_fim then
    raise exception 'A data escolhida esta depois do fim do contrato.';
  end if;
  return public.contratos_gerar_visitas(v_c.id, public.hoje_local(), true);
end
$$;

CREATE FUNCTION public.processar_contratos_recorrentes(p_empresa_id uuid) RETURNS text
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if p_empresa_id is null or p_empresa_id is distinct from public.current_empresa_id()
     or not public.has_permissao('contratos') then
    raise exception 'Acesso negado.' using errcode = '42501';
  end if;
  return public.contratos_resumo(public.contratos_processar(p_empresa_id, public.hoje_local()));
end
$$;
