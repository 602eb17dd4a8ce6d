-- The top lists summed every line of a year's orders and sales on each call (some 60,000 on a busy company).
-- Each company's lines are now also kept summed per month and item as they are written: orders by their own
-- date (no zone), sales by their local month in the zone of the moment the change was written. A writer only
-- appends its change to a queue, so no row is shared (and locked) between orders and sales; a job folds the
-- queue into the sums every minute and a reader adds what is still queued.

create table public.indicadores_itens_mes (
    empresa_id uuid not null references public.empresas(id) on delete cascade,
    -- '' for orders; a sale's month is that of this zone.
    fuso text not null,
    tipo text not null check (tipo in ('PRODUTO', 'SERVICO')),
    mes date not null,
    item uuid not null,
    linhas bigint not null,
    -- Quantities in thousandths and amounts in cents, the lines' own scales: whole numbers sum quickly.
    milesimos bigint not null,
    centavos bigint not null,
    primary key (empresa_id, fuso, tipo, mes, item)
);

-- No key to the companies: a company being deleted still queues its orders' removal, the fold drops it.
create table public.indicadores_itens_pendentes (
    id bigint generated always as identity primary key,
    empresa_id uuid not null,
    fuso text not null,
    tipo text not null,
    mes date not null,
    item uuid not null,
    linhas bigint not null,
    milesimos bigint not null,
    centavos bigint not null
);
create index indicadores_itens_pendentes_empresa_idx on public.indicadores_itens_pendentes (empresa_id);

-- The months come from checked dates; the check is only paid for one that is not.
create trigger indicadores_itens_mes_0_valores_validos before insert or update on public.indicadores_itens_mes
    for each row when (new.mes not between date '2000-01-01' and date '2100-12-31')
    execute function public.valores_validos('mes');
create trigger indicadores_itens_pendentes_0_valores_validos before insert or update
    on public.indicadores_itens_pendentes
    for each row when (new.mes not between date '2000-01-01' and date '2100-12-31')
    execute function public.valores_validos('mes');

alter table public.indicadores_itens_mes enable row level security;
alter table public.indicadores_itens_pendentes enable row level security;
revoke all on public.indicadores_itens_mes, public.indicadores_itens_pendentes
    from public, anon, authenticated, service_role;
grant select, insert, update, delete on public.indicadores_itens_mes, public.indicadores_itens_pendentes
    to service_role;

-- An order's lines count in the month of its execution date, else its opening date, while it is active and
-- not cancelled. An order whose company and month stay the same moves nothing and its lines are not read.
-- A new order has no lines yet. Deletion runs before the row goes (per row): the lines go with it, before a
-- statement trigger could read them; a company's own deletion queues nothing.
create function public.indicadores_itens_ordens_alteradas() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_antigas public.ordens_servico[];
  v_novas public.ordens_servico[];
begin
  if tg_level = 'ROW' then
    if not exists (select from public.empresas e where e.id = old.empresa_id) then
      return old;
    end if;
    v_antigas := array[old];
  else
    if tg_op <> 'INSERT' then
      select array_agg(x) into v_antigas from antigas x;
    end if;
    if tg_op <> 'DELETE' then
      select array_agg(x) into v_novas from novas x;
    end if;
    if v_antigas is null and v_novas is null then
      return null;
    end if;
  end if;
  with m as (
    select x.sinal, x.id, x.empresa_id, date_trunc('month', x.data::timestamp)::date as mes
    from (select -1 as sinal, a.id, a.empresa_id, coalesce(a.data_execucao, a.data_abertura) as data, a.ativo, a.status
          from unnest(v_antigas) a
          union all
          select 1, n.id, n.empresa_id, coalesce(n.data_execucao, n.data_abertura), n.ativo, n.status
          from unnest(v_novas) n) x
    where x.ativo and x.status <> 'CANCELADA' and x.data is not null
  ), o as (
    select m.* from m
    where not exists (select from m p where p.id = m.id and p.sinal = -m.sinal and p.empresa_id = m.empresa_id
                                           and p.mes = m.mes)
  )
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select o.empresa_id, '', l.tipo, o.mes, l.item, sum(o.sinal), sum(o.sinal * l.quantidade),
         sum(o.sinal * l.valor_total)
  from o
  cross join lateral (
    select 'SERVICO'::text as tipo, s.servico_id as item, (s.quantidade * 1000)::bigint as quantidade,
           (s.valor_total * 100)::bigint as valor_total
    from public.ordem_servico_servicos s
    where s.ordem_servico_id = o.id and s.empresa_id = o.empresa_id
    union all
    select 'PRODUTO', p.produto_id, (p.quantidade * 1000)::bigint, (p.valor_total * 100)::bigint
    from public.ordem_servico_produtos p
    where p.ordem_servico_id = o.id and p.empresa_id = o.empresa_id) l
  group by o.empresa_id, l.tipo, o.mes, l.item
  having sum(o.sinal) <> 0 or sum(o.sinal * l.quantidade) <> 0 or sum(o.sinal * l.valor_total) <> 0;
  return case when tg_level = 'ROW' then old end;
end
$$;

-- A line counts while its order does (see above), in its order's company only. One function for the services'
-- and the products' lines: their rows are read by the columns they share, the item being the one they have.
create function public.indicadores_itens_linhas_os_alteradas() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_antigas jsonb;
  v_novas jsonb;
begin
  if tg_op <> 'INSERT' then
    select jsonb_agg(x) into v_antigas from antigas x;
  end if;
  if tg_op <> 'DELETE' then
    select jsonb_agg(x) into v_novas from novas x;
  end if;
  if v_antigas is null and v_novas is null then
    return null;
  end if;
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select o.empresa_id, '', tg_argv[0], date_trunc('month', coalesce(o.data_execucao, o.data_abertura)::timestamp)::date,
         l.item, sum(l.sinal), sum(l.sinal * l.quantidade), sum(l.sinal * l.valor_total)
  from (select -1 as sinal, a.ordem_servico_id, a.empresa_id, coalesce(a.servico_id, a.produto_id) as item,
               (a.quantidade * 1000)::bigint as quantidade, (a.valor_total * 100)::bigint as valor_total
        from jsonb_to_recordset(v_antigas) as a(ordem_servico_id uuid, empresa_id uuid, servico_id uuid,
                                                produto_id uuid, quantidade numeric, valor_total numeric)
        union all
        select 1, n.ordem_servico_id, n.empresa_id, coalesce(n.servico_id, n.produto_id), (n.quantidade * 1000)::bigint,
               (n.valor_total * 100)::bigint
        from jsonb_to_recordset(v_novas) as n(ordem_servico_id uuid, empresa_id uuid, servico_id uuid,
                                              produto_id uuid, quantidade numeric, valor_total numeric)) l
  join public.ordens_servico o on o.id = l.ordem_servico_id and o.empresa_id = l.empresa_id
  where o.ativo and o.status <> 'CANCELADA' and coalesce(o.data_execucao, o.data_abertura) is not null
  group by 1, 4, 5
  having sum(l.sinal) <> 0 or sum(l.sinal * l.quantidade) <> 0 or sum(l.sinal * l.valor_total) <> 0;
  return null;
end
$$;

-- A sale's items count in the local month of its date while it is active; insertion and deletion as for
-- orders.
create function public.indicadores_itens_vendas_alteradas() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_fuso text := public.fuso_horario_local();
  v_antigas public.vendas_balcao[];
  v_novas public.vendas_balcao[];
begin
  if tg_level = 'ROW' then
    if not exists (select from public.empresas e where e.id = old.empresa_id) then
      return old;
    end if;
    v_antigas := array[old];
  else
    if tg_op <> 'INSERT' then
      select array_agg(x) into v_antigas from antigas x;
    end if;
    if tg_op <> 'DELETE' then
      select array_agg(x) into v_novas from novas x;
    end if;
    if v_antigas is null and v_novas is null then
      return null;
    end if;
  end if;
  with m as (
    select x.sinal, x.id, x.empresa_id, date_trunc('month', x.data_venda at time zone v_fuso)::date as mes
    from (select -1 as sinal, a.id, a.empresa_id, a.data_venda, a.ativo from unnest(v_antigas) a
          union all
          select 1, n.id, n.empresa_id, n.data_venda, n.ativo from unnest(v_novas) n) x
    where x.ativo
  ), v as (
    select m.* from m
    where not exists (select from m p where p.id = m.id and p.sinal = -m.sinal and p.empresa_id = m.empresa_id
                                           and p.mes = m.mes)
  )
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select v.empresa_id, v_fuso, i.tipo, v.mes, coalesce(i.servico_id, i.produto_id), sum(v.sinal),
         sum(v.sinal * (i.quantidade * 1000)::bigint), sum(v.sinal * (i.valor_total * 100)::bigint)
  from v
  join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = v.empresa_id
  group by v.empresa_id, i.tipo, v.mes, coalesce(i.servico_id, i.produto_id)
  having sum(v.sinal) <> 0 or sum(v.sinal * i.quantidade) <> 0 or sum(v.sinal * i.valor_total) <> 0;
  return case when tg_level = 'ROW' then old end;
end
$$;

create function public.indicadores_itens_venda_itens_alterados() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_fuso text := public.fuso_horario_local();
  v_antigas public.venda_balcao_itens[];
  v_novas public.venda_balcao_itens[];
begin
  if tg_op <> 'INSERT' then
    select array_agg(x) into v_antigas from antigas x;
  end if;
  if tg_op <> 'DELETE' then
    select array_agg(x) into v_novas from novas x;
  end if;
  -- A statement that touched no row (a sale's lines cleared before its first ones) queues nothing.
  if v_antigas is null and v_novas is null then
    return null;
  end if;
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select v.empresa_id, v_fuso, l.tipo, date_trunc('month', v.data_venda at time zone v_fuso)::date, l.item,
         sum(l.sinal), sum(l.sinal * l.quantidade), sum(l.sinal * l.valor_total)
  from (select -1 as sinal, a.venda_id, a.empresa_id, a.tipo, coalesce(a.servico_id, a.produto_id) as item,
               (a.quantidade * 1000)::bigint as quantidade, (a.valor_total * 100)::bigint as valor_total
        from unnest(v_antigas) a
        union all
        select 1, n.venda_id, n.empresa_id, n.tipo, coalesce(n.servico_id, n.produto_id),
               (n.quantidade * 1000)::bigint, (n.valor_total * 100)::bigint
        from unnest(v_novas) n) l
  join public.vendas_balcao v on v.id = l.venda_id and v.empresa_id = l.empresa_id
  where v.ativo
  group by 1, 3, 4, 5
  having sum(l.sinal) <> 0 or sum(l.sinal * l.quantidade) <> 0 or sum(l.sinal * l.valor_total) <> 0;
  return null;
end
$$;

create trigger indicadores_itens_alterada after update on public.ordens_servico
    referencing old table as antigas new table as novas
    for each statement execute function public.indicadores_itens_ordens_alteradas();
create trigger indicadores_itens_excluida before delete on public.ordens_servico
    for each row execute function public.indicadores_itens_ordens_alteradas();

create trigger indicadores_itens_inserida after insert on public.ordem_servico_servicos
    referencing new table as novas
    for each statement execute function public.indicadores_itens_linhas_os_alteradas('SERVICO');
create trigger indicadores_itens_alterada after update on public.ordem_servico_servicos
    referencing old table as antigas new table as novas
    for each statement execute function public.indicadores_itens_linhas_os_alteradas('SERVICO');
create trigger indicadores_itens_excluida after delete on public.ordem_servico_servicos
    referencing old table as antigas
    for each statement execute function public.indicadores_itens_linhas_os_alteradas('SERVICO');

create trigger indicadores_itens_inserida after insert on public.ordem_servico_produtos
    referencing new table as novas
    for each statement execute function public.indicadores_itens_linhas_os_alteradas('PRODUTO');
create trigger indicadores_itens_alterada after update on public.ordem_servico_produtos
    referencing old table as antigas new table as novas
    for each statement execute function public.indicadores_itens_linhas_os_alteradas('PRODUTO');
create trigger indicadores_itens_excluida after delete on public.ordem_servico_produtos
    referencing old table as antigas
    for each statement execute function public.indicadores_itens_linhas_os_alteradas('PRODUTO');

create trigger indicadores_itens_alterada after update on public.vendas_balcao
    referencing old table as antigas new table as novas
    for each statement execute function public.indicadores_itens_vendas_alteradas();
create trigger indicadores_itens_excluida before delete on public.vendas_balcao
    for each row execute function public.indicadores_itens_vendas_alteradas();

create trigger indicadores_itens_inserida after insert on public.venda_balcao_itens
    referencing new table as novas
    for each statement execute function public.indicadores_itens_venda_itens_alterados();
create trigger indicadores_itens_alterada after update on public.venda_balcao_itens
    referencing old table as antigas new table as novas
    for each statement execute function public.indicadores_itens_venda_itens_alterados();
create trigger indicadores_itens_excluida after delete on public.venda_balcao_itens
    referencing old table as antigas
    for each statement execute function public.indicadores_itens_venda_itens_alterados();

-- Folds the oldest queued changes into the sums, one fold at a time (another one started meanwhile leaves
-- them to it). Changes of companies deleted since are dropped.
create function jobs.indicadores_consolidar_itens(p_limite integer default 50000) returns integer
language plpgsql security definer set search_path = '' as $$
declare
  v_n integer;
begin
  if not pg_catalog.pg_try_advisory_xact_lock(pg_catalog.hashtext('jobs.indicadores_consolidar_itens')) then
    return 0;
  end if;
  with lote as (
    -- A range of the key, not a join: read as one scan however few rows the statistics expect.
    delete from public.indicadores_itens_pendentes p
    where p.id < (select min(q.id) from public.indicadores_itens_pendentes q) + p_limite
    returning p.*
  ), somas as (
    select l.empresa_id, l.fuso, l.tipo, l.mes, l.item, sum(l.linhas) as linhas, sum(l.milesimos) as milesimos,
           sum(l.centavos) as centavos
    from lote l
    where exists (select from public.empresas e where e.id = l.empresa_id)
    group by 1, 2, 3, 4, 5
  ), gravadas as (
    insert into public.indicadores_itens_mes as s (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
    select * from somas order by 1, 2, 3, 4, 5
    on conflict (empresa_id, fuso, tipo, mes, item) do update
      set linhas = s.linhas + excluded.linhas, milesimos = s.milesimos + excluded.milesimos,
          centavos = s.centavos + excluded.centavos
  )
  select (select count(*) from lote) into v_n;
  return v_n;
end
$$;

-- One company's sums worked out again from its lines, in the current zone. Its queued changes are replaced in
-- the same reading of the lines, so a write committed meanwhile is counted once.
create function public.indicadores_itens_reconstruir(p_empresa_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
declare
  v_fuso text := public.fuso_horario_local();
begin
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('jobs.indicadores_consolidar_itens'));
  with antigas as (
    delete from public.indicadores_itens_mes s where s.empresa_id = p_empresa_id returning 1
  ), fila as (
    delete from public.indicadores_itens_pendentes p where p.empresa_id = p_empresa_id returning 1
  ), linhas as (
    select '' as fuso, 'SERVICO' as tipo, date_trunc('month', coalesce(o.data_execucao, o.data_abertura)::timestamp)::date as mes,
           s.servico_id as item, s.quantidade, s.valor_total
    from public.ordens_servico o
    join public.ordem_servico_servicos s on s.ordem_servico_id = o.id and s.empresa_id = p_empresa_id
    where o.empresa_id = p_empresa_id and o.ativo and o.status <> 'CANCELADA'
      and coalesce(o.data_execucao, o.data_abertura) is not null
    union all
    select '', 'PRODUTO', date_trunc('month', coalesce(o.data_execucao, o.data_abertura)::timestamp)::date,
           p.produto_id, p.quantidade, p.valor_total
    from public.ordens_servico o
    join public.ordem_servico_produtos p on p.ordem_servico_id = o.id and p.empresa_id = p_empresa_id
    where o.empresa_id = p_empresa_id and o.ativo and o.status <> 'CANCELADA'
      and coalesce(o.data_execucao, o.data_abertura) is not null
    union all
    select v_fuso, i.tipo, date_trunc('month', v.data_venda at time zone v_fuso)::date,
           coalesce(i.servico_id, i.produto_id), i.quantidade, i.valor_total
    from public.vendas_balcao v
    join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = p_empresa_id
    where v.empresa_id = p_empresa_id and v.ativo
  )
  insert into public.indicadores_itens_pendentes (empresa_id, fuso, tipo, mes, item, linhas, milesimos, centavos)
  select p_empresa_id, l.fuso, l.tipo, l.mes, l.item, count(*), sum((l.quantidade * 1000)::bigint),
         sum((l.valor_total * 100)::bigint)
  from linhas l
  group by 2, 3, 4, 5;
  while jobs.indicadores_consolidar_itens() > 0 loop
  end loop;
end
$$;

-- The first sums, of every company.
select public.indicadores_itens_reconstruir(e.id) from public.empresas e;

revoke all on function public.indicadores_itens_ordens_alteradas(), public.indicadores_itens_linhas_os_alteradas(),
    public.indicadores_itens_vendas_alteradas(),
    public.indicadores_itens_venda_itens_alterados(), public.indicadores_itens_reconstruir(uuid),
    jobs.indicadores_consolidar_itens(integer)
    from public, anon, authenticated, service_role;

-- Unfiltered, the period's whole months come from the sums (and the queue) and only its partial first and last
-- months from the lines. Sales are summed in the zone of their writes: when some were written in another zone
-- than the reader's, their months are not the reader's and every sale of the period is read from its lines.
-- What the function returns is unchanged.
create or replace function public.indicadores_mais_vendidos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_tipo text, p_fuso text) RETURNS TABLE(nome text, quantidade numeric, valor numeric)
    LANGUAGE plpgsql STABLE
    AS $$
#variable_conflict use_column
declare
  -- The whole months inside the period: [v_de, v_ate). An empty edge is not read.
  v_de date := case when extract(day from p_inicio) = 1 then p_inicio
                    else (date_trunc('month', p_inicio::timestamp) + interval '1 month')::date end;
  v_ate date := date_trunc('month', (p_fim + 1)::timestamp)::date;
  v_fusos text[] := array['', p_fuso];
  v_vendas_ate date := v_de - 1;
  v_vendas_de date := v_ate;
begin
  if p_tecnico_id is not null or p_cliente_id is not null or v_de >= v_ate then
    return query
    with x as materialized (
      select l.item, sum(l.quantidade) as quantidade, sum(l.valor_total) as valor
      from (
        select s.servico_id as item, s.quantidade, s.valor_total
        from public.indicadores_ordens(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
        join public.ordem_servico_servicos s on s.ordem_servico_id = o.id and s.empresa_id = p_empresa_id
        where p_tipo = 'SERVICO'
        union all
        select p.produto_id, p.quantidade, p.valor_total
        from public.indicadores_ordens(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id) o
        join public.ordem_servico_produtos p on p.ordem_servico_id = o.id and p.empresa_id = p_empresa_id
        where p_tipo = 'PRODUTO'
        union all
        select coalesce(i.servico_id, i.produto_id), i.quantidade, i.valor_total
        from public.indicadores_vendas(p_empresa_id, p_inicio, p_fim, p_tecnico_id, p_cliente_id, p_fuso) v
        join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = p_empresa_id
        where i.tipo = p_tipo
      ) l
      group by l.item
    ), decimo as (
      -- The lines' columns are not null, so neither are the sums compared here.
      select x.quantidade, x.valor from x order by 1 desc, 2 desc offset 9 limit 1
    )
    select coalesce(s.nome, p.nome), x.quantidade, x.valor
    from x
    left join public.servicos s on p_tipo = 'SERVICO' and s.id = x.item
    left join public.produtos p on p_tipo = 'PRODUTO' and p.id = x.item
    where not exists (select from decimo)
       or (x.quantidade, x.valor) >= (select d.quantidade, d.valor from decimo d);
    return;
  end if;

  if exists (select from public.indicadores_itens_mes s
             where s.empresa_id = p_empresa_id and s.fuso > '' and s.fuso < p_fuso)
     or exists (select from public.indicadores_itens_mes s where s.empresa_id = p_empresa_id and s.fuso > p_fuso)
     or exists (select from public.indicadores_itens_pendentes s
                where s.empresa_id = p_empresa_id and s.fuso <> '' and s.fuso <> p_fuso) then
    v_fusos := array[''];
    v_vendas_ate := p_fim;
    v_vendas_de := p_fim + 1;
  end if;
  return query
  with x as materialized (
    select l.item, sum(l.milesimos)::bigint as milesimos, sum(l.centavos)::bigint as centavos
    from (
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_mes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_de and s.mes < v_ate
      union all
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_pendentes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_de and s.mes < v_ate
      union all
      select s.servico_id, 1, (s.quantidade * 1000)::bigint, (s.valor_total * 100)::bigint
      from (select o.id from public.indicadores_ordens(p_empresa_id, p_inicio, v_de - 1, null, null) o
            where p_inicio < v_de
            union all
            select o.id from public.indicadores_ordens(p_empresa_id, v_ate, p_fim, null, null) o
            where v_ate <= p_fim) o
      join public.ordem_servico_servicos s on s.ordem_servico_id = o.id and s.empresa_id = p_empresa_id
      where p_tipo = 'SERVICO'
      union all
      select p.produto_id, 1, (p.quantidade * 1000)::bigint, (p.valor_total * 100)::bigint
      from (select o.id from public.indicadores_ordens(p_empresa_id, p_inicio, v_de - 1, null, null) o
            where p_inicio < v_de
            union all
            select o.id from public.indicadores_ordens(p_empresa_id, v_ate, p_fim, null, null) o
            where v_ate <= p_fim) o
      join public.ordem_servico_produtos p on p.ordem_servico_id = o.id and p.empresa_id = p_empresa_id
      where p_tipo = 'PRODUTO'
      union all
      select coalesce(i.servico_id, i.produto_id), 1, (i.quantidade * 1000)::bigint, (i.valor_total * 100)::bigint
      from (select v.id from public.indicadores_vendas(p_empresa_id, p_inicio, v_vendas_ate, null, null, p_fuso) v
            where p_inicio <= v_vendas_ate
            union all
            select v.id from public.indicadores_vendas(p_empresa_id, v_vendas_de, p_fim, null, null, p_fuso) v
            where v_vendas_de <= p_fim) v
      join public.venda_balcao_itens i on i.venda_id = v.id and i.empresa_id = p_empresa_id
      where i.tipo = p_tipo
    ) l
    group by l.item
    having sum(l.linhas) > 0
  ), decimo as (
    select x.milesimos, x.centavos from x order by 1 desc, 2 desc offset 9 limit 1
  )
  -- Back to the lines' scales, as their sums have them.
  select coalesce(s.nome, p.nome), round(x.milesimos / 1000.0, 3), round(x.centavos / 100.0, 2)
  from x
  left join public.servicos s on p_tipo = 'SERVICO' and s.id = x.item
  left join public.produtos p on p_tipo = 'PRODUTO' and p.id = x.item
  where not exists (select from decimo)
     or (x.milesimos, x.centavos) >= (select d.milesimos, d.centavos from decimo d);
end
$$;

revoke all on function public.indicadores_mais_vendidos(uuid, date, date, uuid, uuid, text, text)
  from public, anon, authenticated, service_role;
