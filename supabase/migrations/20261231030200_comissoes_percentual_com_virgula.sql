-- The commission expense's note writes its percentage as people read it in Brazil ("Comissão de 7,5%"), as the
-- screens do.
create or replace function public.gerar_despesa_comissao(p_operacao_id uuid, p_funcionario_id uuid, p_inicio date, p_fim date, p_base text, p_liquido_taxa boolean, p_percentual numeric, p_descricao text, p_vencimento date, p_pago boolean, p_comissao numeric, p_confirmar_sobreposicao boolean DEFAULT false) RETURNS jsonb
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
