-- The top lists turned every line's quantity and amount into whole thousandths and cents before summing, and
-- ranked every item of the period (some 10,000 products on a busy company) to keep the first ten. Both cost
-- more than they saved: the columns' own sums are exact, and the tenth place is found by a top-ten sort, every
-- item level with it or ahead being in the list as rank() <= 10 had it. What the function returns is unchanged.

create or replace function public.indicadores_mais_vendidos(p_empresa_id uuid, p_inicio date, p_fim date, p_tecnico_id uuid, p_cliente_id uuid, p_tipo text, p_fuso text) RETURNS TABLE(nome text, quantidade numeric, valor numeric)
    LANGUAGE sql STABLE
    AS $$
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
     or (x.quantidade, x.valor) >= (select d.quantidade, d.valor from decimo d)
$$;

revoke all on function public.indicadores_mais_vendidos(uuid, date, date, uuid, uuid, text, text)
  from public, anon, authenticated, service_role;
