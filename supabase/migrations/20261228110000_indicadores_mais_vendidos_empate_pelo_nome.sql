-- The top lists looked up the name of every item level with the tenth place (some 6,600 products on a busy
-- company whose lines sell one of each) to break that tie by name. The tied group's first names are now read
-- from the company's name index, stopping at the tenth; names come from the company's own catalogue only.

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

revoke all on function public.indicadores_mais_vendidos(uuid, date, date, uuid, uuid, text, text) from public;
