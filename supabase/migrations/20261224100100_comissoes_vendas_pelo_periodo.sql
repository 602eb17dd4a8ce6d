-- A seller's quick sales of the period were found by converting every sale's time to its local day, twice per
-- sale, so the company's sale-time index could not narrow them. The period's bounds are now converted once.

create or replace function public.comissao_calcular_interno(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_fuso text := public.fuso_horario_local();
  v_servicos boolean := p_base = 'SERVICOS';
  v_liquido boolean := coalesce(p_liquido_taxa, false);
  v_ordens jsonb;
  v_vendas jsonb;
  v_bruto numeric;
  v_taxa numeric;
  v_n_ordens integer;
  v_n_vendas integer;
  v_base numeric;
  v_funcionario jsonb;
begin
  with docs as (
    select o.numero_os, coalesce(o.data_execucao, o.data_abertura) as data, c.nome as cliente,
           fp.nome as forma, coalesce(fp.taxa_percentual, 0) as pct, coalesce(fp.taxa_fixa, 0) as fixa,
           case when v_servicos
                then coalesce((select sum(s.valor_total) from public.ordem_servico_servicos s
                               where s.ordem_servico_id = o.id), 0)
                else o.valor_final end as bruto
    from public.ordens_servico o
    left join public.clientes c on c.id = o.cliente_id
    left join public.formas_pagamento fp on fp.id = o.forma_pagamento_id
    where o.empresa_id = p_empresa_id and o.tecnico_id = p_funcionario_id and o.ativo
      and o.status = 'CONCLUIDA'
      and coalesce(o.data_execucao, o.data_abertura) between p_inicio and p_fim
  ), taxados as (
    select d.*, case when not v_liquido then 0
                     else least(greatest(round(d.bruto * d.pct / 100 + case when v_servicos then 0 else d.fixa end,
                                               2), 0), d.bruto) end as taxa
    from docs d
  )
  select coalesce(jsonb_agg(jsonb_build_object('numero', t.numero_os, 'cliente', t.cliente, 'data', t.data,
                                               'forma_pagamento', t.forma, 'base_bruta', t.bruto, 'taxa', t.taxa)
                            order by t.data, t.numero_os), '[]'::jsonb),
         coalesce(sum(t.bruto), 0), coalesce(sum(t.taxa), 0), count(*)
    into v_ordens, v_bruto, v_taxa, v_n_ordens
  from taxados t;

  with docs as (
    select v.id, v.data_venda, (v.data_venda at time zone v_fuso)::date as data, c.nome as cliente,
           fp.nome as forma, coalesce(fp.taxa_percentual, 0) as pct, coalesce(fp.taxa_fixa, 0) as fixa,
           case when v_servicos
                then coalesce((select sum(i.valor_total) from public.venda_balcao_itens i
                               where i.venda_id = v.id and i.tipo = 'SERVICO'), 0)
                else v.valor_total end as bruto
    from public.vendas_balcao v
    left join public.clientes c on c.id = v.cliente_id
    left join public.formas_pagamento fp on fp.id = v.forma_pagamento_id
    where v.empresa_id = p_empresa_id and v.vendedor_id = p_funcionario_id and v.ativo
      -- The period as instants: the company's sale-time index finds it, and no sale's day is converted twice.
      and v.data_venda >= (p_inicio::timestamp at time zone v_fuso)
      and v.data_venda < ((p_fim + 1)::timestamp at time zone v_fuso)
  ), taxados as (
    select d.*, case when not v_liquido then 0
                     else least(greatest(round(d.bruto * d.pct / 100 + case when v_servicos then 0 else d.fixa end,
                                               2), 0), d.bruto) end as taxa
    from docs d
  )
  select coalesce(jsonb_agg(jsonb_build_object('cliente', t.cliente, 'data', t.data, 'forma_pagamento', t.forma,
                                               'base_bruta', t.bruto, 'taxa', t.taxa)
                            order by t.data_venda, t.id), '[]'::jsonb),
         v_bruto + coalesce(sum(t.bruto), 0), v_taxa + coalesce(sum(t.taxa), 0), count(*)
    into v_vendas, v_bruto, v_taxa, v_n_vendas
  from taxados t;

  v_base := v_bruto - v_taxa;
  select jsonb_build_object('id', u.id, 'nome', u.nome, 'perfil', u.perfil) into v_funcionario
  from public.empresa_usuarios u where u.id = p_funcionario_id;
  return jsonb_build_object(
    'funcionario', v_funcionario,
    'totais', jsonb_build_object('comissao', round(v_base * p_percentual / 100, 2), 'base_bruta', v_bruto,
                                 'base_total', v_base, 'taxa_total', v_taxa, 'quantidade_ordens', v_n_ordens,
                                 'quantidade_vendas', v_n_vendas),
    'ordens', v_ordens,
    'vendas', v_vendas,
    'parametros', jsonb_build_object('inicio', p_inicio, 'fim', p_fim, 'base', p_base, 'liquido_taxa', v_liquido,
                                     'percentual', trim_scale(p_percentual)));
end
$$;

revoke all on function public.comissao_calcular_interno(uuid, uuid, date, date, text, boolean, numeric)
  from public, anon, authenticated, service_role;
