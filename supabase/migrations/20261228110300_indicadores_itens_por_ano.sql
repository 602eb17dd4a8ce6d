-- A year's top lists summed twelve monthly rows per item (some 36,600 on a busy company). The monthly sums are
-- now also kept per calendar year, folded from the same queue in the same statement: a period's whole years are
-- read from them, its other whole months from the monthly sums.

create table public.indicadores_itens_ano (
    empresa_id uuid not null references public.empresas(id) on delete cascade,
    fuso text not null,
    tipo text not null check (tipo in ('PRODUTO', 'SERVICO')),
    -- The first day of the year.
    ano date not null,
    item uuid not null,
    linhas bigint not null,
    milesimos bigint not null,
    centavos bigint not null,
    primary key (empresa_id, fuso, tipo, ano, item)
);
alter table public.indicadores_itens_ano enable row level security;
revoke all on public.indicadores_itens_ano from public, anon, authenticated, service_role;
grant select, insert, update, delete on public.indicadores_itens_ano to service_role;

-- The years of what is already summed, while no fold runs.
select pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('jobs.indicadores_consolidar_itens'));
insert into public.indicadores_itens_ano (empresa_id, fuso, tipo, ano, item, linhas, milesimos, centavos)
select m.empresa_id, m.fuso, m.tipo, date_trunc('year', m.mes::timestamp)::date, m.item, sum(m.linhas),
       sum(m.milesimos), sum(m.centavos)
from public.indicadores_itens_mes m
group by 1, 2, 3, 4, 5;

create or replace function jobs.indicadores_consolidar_itens(p_limite integer DEFAULT 50000) RETURNS integer
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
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
  ), anuais as (
    insert into public.indicadores_itens_ano as s (empresa_id, fuso, tipo, ano, item, linhas, milesimos, centavos)
    select m.empresa_id, m.fuso, m.tipo, date_trunc('year', m.mes::timestamp)::date, m.item, sum(m.linhas),
           sum(m.milesimos), sum(m.centavos)
    from somas m
    group by 1, 2, 3, 4, 5
    order by 1, 2, 3, 4, 5
    on conflict (empresa_id, fuso, tipo, ano, item) do update
      set linhas = s.linhas + excluded.linhas, milesimos = s.milesimos + excluded.milesimos,
          centavos = s.centavos + excluded.centavos
  )
  select (select count(*) from lote) into v_n;
  return v_n;
end
$$;

create or replace function public.indicadores_itens_reconstruir(p_empresa_id uuid) RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
begin
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('jobs.indicadores_consolidar_itens'));
  with antigas as (
    delete from public.indicadores_itens_mes s where s.empresa_id = p_empresa_id returning 1
  ), anuais as (
    delete from public.indicadores_itens_ano s where s.empresa_id = p_empresa_id returning 1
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

create or replace function public.indicadores_mais_vendidos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_tipo text, p_fuso text) RETURNS TABLE(nome text, quantidade numeric, valor numeric)
    LANGUAGE plpgsql STABLE
    AS $$
#variable_conflict use_column
declare
  -- The whole months inside the period: [v_de, v_ate). An empty edge is not read.
  v_de date := case when extract(day from p_inicio) = 1 then p_inicio
                    else (date_trunc('month', p_inicio::timestamp) + interval '1 month')::date end;
  v_ate date := date_trunc('month', (p_fim + 1)::timestamp)::date;
  -- The whole years inside those months, [v_ano_de, v_ano_ate), read from the yearly sums; none: both v_ate.
  v_ano_de date := (date_trunc('year', (v_de - 1)::timestamp) + interval '1 year')::date;
  v_ano_ate date := date_trunc('year', v_ate::timestamp)::date;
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
    ), empate as (
      select x.item from x join decimo d on x.quantidade = d.quantidade and x.valor = d.valor
    ), nomes as (
      -- The tied items' first names, walked in name order on the company's index against a hashed set (kept
      -- a filter by "is true", not a join, which would look up the name of every tied item).
      (select p.nome from public.produtos p
       where p_tipo = 'PRODUTO' and p.empresa_id = p_empresa_id and (p.id in (select e.item from empate e)) is true
       order by p.nome limit 10)
      union all
      (select s.nome from public.servicos s
       where p_tipo = 'SERVICO' and s.empresa_id = p_empresa_id and (s.id in (select e.item from empate e)) is true
       order by s.nome limit 10)
    )
    -- Those ahead of the tenth by quantity and amount, named one by one (nine at most)...
    select coalesce(s.nome, p.nome), x.quantidade, x.valor
    from x
    left join public.servicos s on p_tipo = 'SERVICO' and s.id = x.item and s.empresa_id = p_empresa_id
    left join public.produtos p on p_tipo = 'PRODUTO' and p.id = x.item and p.empresa_id = p_empresa_id
    where not exists (select from decimo)
       or (x.quantidade, x.valor) > (select d.quantidade, d.valor from decimo d)
    union all
    -- ...then those level with the tenth, by name; one without a name of this company's comes last, unnamed.
    select n.nome, d.quantidade, d.valor
    from decimo d
    cross join (select n.nome from nomes n
                union all
                select null from generate_series(1, least(10, (select count(*) from empate) - (select count(*) from nomes)))) n
    order by 2 desc, 3 desc, 1 limit 10;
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
  if v_ano_de >= v_ano_ate then
    v_ano_de := v_ate;
    v_ano_ate := v_ate;
  end if;
  return query
  with x as materialized (
    select l.item, sum(l.milesimos)::bigint as milesimos, sum(l.centavos)::bigint as centavos
    from (
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_mes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_de and s.mes < v_ano_de
      union all
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_ano s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.ano >= v_ano_de and s.ano < v_ano_ate
      union all
      select s.item, s.linhas, s.milesimos, s.centavos
      from public.indicadores_itens_mes s
      where s.empresa_id = p_empresa_id and s.fuso = any(v_fusos) and s.tipo = p_tipo
        and s.mes >= v_ano_ate and s.mes < v_ate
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
  ), empate as (
    select x.item from x join decimo d on x.milesimos = d.milesimos and x.centavos = d.centavos
  ), nomes as (
    -- As above: the tied items' first names from the company's name index.
    (select p.nome from public.produtos p
     where p_tipo = 'PRODUTO' and p.empresa_id = p_empresa_id and (p.id in (select e.item from empate e)) is true
     order by p.nome limit 10)
    union all
    (select s.nome from public.servicos s
     where p_tipo = 'SERVICO' and s.empresa_id = p_empresa_id and (s.id in (select e.item from empate e)) is true
     order by s.nome limit 10)
  )
  -- Back to the lines' scales, as their sums have them; the final ten only.
  select coalesce(s.nome, p.nome), round(x.milesimos / 1000.0, 3), round(x.centavos / 100.0, 2)
  from x
  left join public.servicos s on p_tipo = 'SERVICO' and s.id = x.item and s.empresa_id = p_empresa_id
  left join public.produtos p on p_tipo = 'PRODUTO' and p.id = x.item and p.empresa_id = p_empresa_id
  where not exists (select from decimo)
     or (x.milesimos, x.centavos) > (select d.milesimos, d.centavos from decimo d)
  union all
  select n.nome, round(d.milesimos / 1000.0, 3), round(d.centavos / 100.0, 2)
  from decimo d
  cross join (select n.nome from nomes n
              union all
              select null from generate_series(1, least(10, (select count(*) from empate) - (select count(*) from nomes)))) n
  order by 2 desc, 3 desc, 1 limit 10;
end
$$;
