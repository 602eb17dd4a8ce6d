-- Funcoes de comissoes. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.calcular_comissao_funcionario(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text DEFAULT 'TOTAL'::text, p_liquido_taxa boolean DEFAULT false, p_percentual numeric DEFAULT NULL::numeric) RETURNS jsonb
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.comissao_verificar(p_empresa_id, p_funcionario_id, p_inicio, p_fim, p_base, p_percentual);
begin
  return public.comissao_calcular_interno(v_empresa, p_funcionario_id, p_inicio, p_fim, p_base, p_liquido_taxa,
                                          p_percentual);
end
$$;

CREATE FUNCTION public.comissao_calcular_interno(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric) RETURNS jsonb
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

CREATE FUNCTION public.comissao_verificar(p_empresa_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_percentual numeric) RETURNS uuid
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.empresa_com_permissao(p_empresa_id, 'comissoes');
begin
  if p_funcionario_id is null then
    raise exception 'Selecione o funcionário.';
  end if;
  if not exists (select 1 from public.empresa_usuarios u where u.id = p_funcionario_id and u.empresa_id = v_empresa) then
    raise exception 'Funcionario nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if p_inicio is null or p_fim is null then
    raise exception 'Informe o periodo.';
  end if;
  perform public.exigir_data_valida(p_inicio, 'inicio');
  perform public.exigir_data_valida(p_fim, 'fim');
  if p_inicio > p_fim then
    raise exception 'O inicio do periodo e posterior ao fim.';
  end if;
  if p_base is null or p_base not in ('TOTAL', 'SERVICOS') then
    raise exception 'Base de calculo invalida.';
  end if;
  perform public.exigir_valor_finito(p_percentual, 'percentual');
  if p_percentual is null or p_percentual <= 0 then
    raise exception 'Informe o percentual de comissão.';
  end if;
  return v_empresa;
end
$$;

CREATE FUNCTION public.gerar_despesa_comissao(p_operacao_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric, p_descricao text, p_vencimento date, p_pago boolean, p_comissao numeric, p_confirmar_sobreposicao boolean DEFAULT false) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $_$
declare
  v_empresa uuid := public.comissao_verificar(null, p_funcionario_id, p_inicio, p_fim, p_base, p_percentual);
  v_lancada public.comissoes_lancadas;
  v_resultado jsonb;
  v_comissao numeric;
  v_descricao text := btrim(coalesce(p_descricao, ''));
  v_pago boolean := coalesce(p_pago, false);
  v_liquido boolean := coalesce(p_liquido_taxa, false);
  v_hoje date := public.hoje_local();
  v_hash text;
  v_existente record;
  v_despesa public.despesas;
begin
  if p_operacao_id is null then
    raise exception 'Operacao nao identificada.';
  end if;
  perform pg_advisory_xact_lock(
    hashtextextended('comissoes_lancadas:' || v_empresa::text || ':' || p_operacao_id::text, 0));
  perform pg_advisory_xact_lock(hashtextextended('comissoes_funcionario:' || p_funcionario_id::text, 0));
  v_hash := md5(jsonb_build_array(p_funcionario_id, p_inicio, p_fim, p_base, v_liquido, trim_scale(p_percentual),
                                  v_descricao, coalesce(p_vencimento, v_hoje), v_pago,
                                  trim_scale(round(p_comissao, 2)))::text);
  select * into v_lancada from public.comissoes_lancadas l
  where l.empresa_id = v_empresa and l.operacao_id = p_operacao_id;
  if found then
    if v_lancada.conteudo_hash is distinct from v_hash then
      raise exception 'Esta comissão já foi lançada com outros dados; calcule novamente para lançar outra.';
    end if;
    select * into v_despesa from public.despesas d where d.id = v_lancada.despesa_id;
    return to_jsonb(v_despesa);
  end if;
  if v_descricao = '' then
    raise exception 'Informe a descrição.';
  end if;
  if char_length(v_descricao) > 500 then
    raise exception 'A descrição pode ter no máximo 500 caracteres.';
  end if;
  v_resultado := public.comissao_calcular_interno(v_empresa, p_funcionario_id, p_inicio, p_fim, p_base,
                                                  p_liquido_taxa, p_percentual);
  v_comissao := (v_resultado -> 'totais' ->> 'comissao')::numeric;
  if v_comissao <= 0 then
    raise exception 'A comissão calculada é zero.';
  end if;
  if round(p_comissao, 2) is distinct from v_comissao then
    raise exception 'A comissão mudou desde o cálculo; calcule novamente.';
  end if;
  select d.descricao, d.valor_total, l.inicio, l.fim into v_existente
  from public.comissoes_lancadas l join public.despesas d on d.id = l.despesa_id
  where l.empresa_id = v_empresa and l.funcionario_id = p_funcionario_id
    and l.inicio <= p_fim and l.fim >= p_inicio and d.ativo and d.status <> 'CANCELADO'
  order by l.created_at desc, l.id
  limit 1;
  if found and not coalesce(p_confirmar_sobreposicao, false) then
    raise exception 'Já existe comissão lançada para este funcionário em período que se sobrepõe: "%" (R$ %, período % a %).',
      v_existente.descricao,
      translate(to_char(v_existente.valor_total, 'FM999,999,999,990.00'), ',.', '.,'),
      to_char(v_existente.inicio, 'DD/MM/YYYY'), to_char(v_existente.fim, 'DD/MM/YYYY')
      using errcode = 'PT409';
  end if;
  insert into public.despesas (empresa_id, descricao, categoria, data_despesa, vencimento, data_pagamento,
                               valor_total, valor_pago, status, observacao, ativo)
  values (v_empresa, v_descricao, 'Comissão', v_hoje, coalesce(p_vencimento, v_hoje),
          case when v_pago then v_hoje end, v_comissao, case when v_pago then v_comissao else 0 end,
          case when v_pago then 'PAGO' else 'PENDENTE' end,
          'Comissão de ' || replace(trim_scale(p_percentual)::text, '.', ',') || '% sobre '
            || case when p_base = 'SERVICOS' then 'somente serviços' else 'total das vendas' end
            || case when v_liquido then ', líquido da taxa de cartão' else '' end
            || '. Período ' || to_char(p_inicio, 'DD/MM/YYYY') || ' a ' || to_char(p_fim, 'DD/MM/YYYY') || '.',
          true)
  returning * into v_despesa;
  insert into public.comissoes_lancadas (empresa_id, operacao_id, funcionario_id, inicio, fim, base, liquido_taxa,
                                         percentual, comissao, despesa_id, conteudo_hash)
  values (v_empresa, p_operacao_id, p_funcionario_id, p_inicio, p_fim, p_base, v_liquido, p_percentual, v_comissao,
          v_despesa.id, v_hash);
  return to_jsonb(v_despesa);
end
$_$;
