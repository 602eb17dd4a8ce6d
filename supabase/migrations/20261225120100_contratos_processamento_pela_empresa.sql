-- The charge and alert statements of a company's processing joined all companies' receivables, contracts and
-- alerts by hash once the plan was generic, a cost that grew with the other companies: each row of the company
-- now looks up its own by index.

create or replace function public.contratos_processar(p_empresa_id uuid, p_hoje date) returns jsonb
language plpgsql volatile security definer set search_path = '' set jit = off as $$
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

revoke all on function public.contratos_processar(uuid, date) from public;
