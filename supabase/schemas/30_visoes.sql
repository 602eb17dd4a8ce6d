-- Visoes e funcoes tipadas pela linha de uma tabela.

CREATE FUNCTION public.despesa_fixar_pago_sem_registro(p_despesa public.despesas) RETURNS void
    LANGUAGE sql SECURITY DEFINER
    SET search_path TO ''
    AS $$
  insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)
  select p_despesa.empresa_id, p_despesa.id, p_despesa.valor_pago - r.registrado,
         coalesce(p_despesa.data_pagamento, p_despesa.vencimento, p_despesa.data_despesa,
                  (p_despesa.created_at at time zone public.fuso_horario_local())::date),
         p_despesa.conta_id
  from (select coalesce(sum(p.valor), 0) as registrado from public.despesa_pagamentos p
        where p.despesa_id = p_despesa.id) r
  where p_despesa.valor_pago > r.registrado
$$;

CREATE FUNCTION public.estornar_venda_balcao(p_venda_id uuid, p_motivo text) RETURNS SETOF public.venda_balcao_itens
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid := public.current_empresa_id();
  v_venda public.vendas_balcao;
  v_produtos uuid[];
  v_quantidades numeric[];
begin
  if v_empresa is null or not public.has_permissao('estoque') then
    raise exception 'Acesso negado' using errcode = '42501';
  end if;
  if p_motivo is null or btrim(p_motivo) = '' then
    raise exception 'Informe o motivo.' using errcode = '22023';
  end if;
  select * into v_venda from public.vendas_balcao where id = p_venda_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Venda nao encontrada nesta empresa.' using errcode = '42501';
  end if;
  if not v_venda.ativo then
    raise exception 'Venda cancelada nao pode ser estornada.' using errcode = 'P0001';
  end if;
  if v_venda.estoque_estornado then
    raise exception 'O estoque desta venda ja foi estornado.' using errcode = 'P0001';
  end if;
  select array_agg(t.produto_id order by t.produto_id), array_agg(t.quantidade order by t.produto_id)
  into v_produtos, v_quantidades
  from (select m.produto_id,
               sum(case when m.tipo like 'ENTRADA%' then -m.quantidade else m.quantidade end) as quantidade
        from public.estoque_movimentos m
        where m.empresa_id = v_empresa and m.origem_tipo = 'VENDA_BALCAO' and m.origem_id = p_venda_id
        group by m.produto_id
        having sum(case when m.tipo like 'ENTRADA%' then -m.quantidade else m.quantidade end) > 0) t;
  update public.vendas_balcao set estoque_estornado = true where id = p_venda_id;
  if v_produtos is not null then
    perform public.estoque_movimentar_varios(v_empresa, v_produtos, v_quantidades,
      array_fill('ENTRADA_ESTORNO_VENDA'::text, array[cardinality(v_produtos)]), 'VENDA_BALCAO', p_venda_id,
      'ESTORNO: ' || btrim(p_motivo));
  end if;
  return query select * from public.venda_balcao_itens i where i.venda_id = p_venda_id order by i.ordem, i.created_at;
end
$$;

CREATE FUNCTION public.exclusao_devida(p_solicitacao_id uuid, p_escopo text) RETURNS public.solicitacoes_titulares
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v_empresa uuid;
  v_sol public.solicitacoes_titulares;
begin
  select s.empresa_id into v_empresa from public.solicitacoes_titulares s where s.id = p_solicitacao_id;
  if v_empresa is null then
    return v_sol;
  end if;
  perform pg_advisory_xact_lock(hashtext('exclusao:' || v_empresa::text));
  select s.* into v_sol from public.solicitacoes_titulares s
  where s.id = p_solicitacao_id and s.exclusao_escopo = p_escopo and s.exclusao_agendada_em <= now()
    and s.exclusao_cancelada_em is null and s.exclusao_processada_em is null
  for update;
  return v_sol;
end
$$;

CREATE FUNCTION public.exclusao_usuario(p_auth_user_id uuid) RETURNS public.empresa_usuarios
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
declare
  v public.empresa_usuarios;
begin
  select eu.* into v from public.empresa_usuarios eu
  where eu.auth_user_id = p_auth_user_id and eu.ativo and upper(eu.status) not in ('BLOQUEADO', 'INATIVO');
  if not found then
    raise exception 'Usuário da empresa não identificado.' using errcode = 'P0002';
  end if;
  if v.deve_alterar_senha then
    raise exception 'Troque a senha temporária no primeiro acesso antes de pedir ou cancelar uma exclusão.'
      using errcode = 'P0001';
  end if;
  return v;
end
$$;

CREATE FUNCTION public.venda_rapida_conteudo_atual(p_venda public.vendas_balcao) RETURNS jsonb
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path TO ''
    AS $$
  select public.venda_rapida_conteudo(p_venda.cliente_id, p_venda.forma_pagamento_id, p_venda.observacao,
    coalesce((select jsonb_agg(jsonb_build_object('tipo', i.tipo, 'produto_id', i.produto_id,
                                                  'servico_id', i.servico_id, 'quantidade', i.quantidade,
                                                  'valor_unitario', i.valor_unitario) order by i.ordem)
              from public.venda_balcao_itens i where i.venda_id = p_venda.id), '[]'::jsonb))
$$;

CREATE VIEW public.estoque_relatorio_giro WITH (security_invoker='true') AS
 SELECT p.empresa_id,
    p.id AS produto_id,
    p.nome,
    (GREATEST(COALESCE(s.saidas_30, (0)::numeric), (0)::numeric))::numeric(14,3) AS saidas_30_dias,
    (GREATEST(COALESCE(s.saidas_90, (0)::numeric), (0)::numeric))::numeric(14,3) AS saidas_90_dias,
    s.ultima_saida,
    ((s.ultima_saida IS NULL) OR (s.ultima_saida < (now() - '90 days'::interval))) AS sem_movimento_90_dias,
    p.estoque_atual,
    p.custo
   FROM (public.produtos p
     LEFT JOIN ( SELECT m.produto_id,
            sum(
                CASE
                    WHEN (m.tipo ~~ 'SAIDA%'::text) THEN m.quantidade
                    ELSE (- m.quantidade)
                END) FILTER (WHERE (m.created_at >= (now() - '30 days'::interval))) AS saidas_30,
            sum(
                CASE
                    WHEN (m.tipo ~~ 'SAIDA%'::text) THEN m.quantidade
                    ELSE (- m.quantidade)
                END) AS saidas_90,
            max(m.created_at) FILTER (WHERE (m.tipo ~~ 'SAIDA%'::text)) AS ultima_saida
           FROM public.estoque_movimentos m
          WHERE ((m.tipo = ANY (ARRAY['SAIDA_VENDA'::text, 'SAIDA_OS'::text, 'ENTRADA_ESTORNO_VENDA'::text, 'ENTRADA_EDICAO_VENDA'::text, 'ENTRADA_CANCELAMENTO_VENDA'::text, 'ENTRADA_ESTORNO_OS'::text])) AND (m.created_at >= (now() - '90 days'::interval)))
          GROUP BY m.produto_id) s ON ((s.produto_id = p.id)));

CREATE VIEW public.estoque_saldos WITH (security_invoker='true') AS
 SELECT p.empresa_id,
    p.id AS produto_id,
    p.nome,
    p.codigo_interno,
    p.estoque_atual,
    (COALESCE(r.reservado, (0)::numeric))::numeric(14,3) AS reservado,
    ((p.estoque_atual - COALESCE(r.reservado, (0)::numeric)))::numeric(14,3) AS disponivel,
    p.estoque_minimo,
    (p.estoque_atual < p.estoque_minimo) AS estoque_baixo,
    round((GREATEST(p.estoque_atual, (0)::numeric) * p.custo), 2) AS valor_custo
   FROM (public.produtos p
     LEFT JOIN ( SELECT l.produto_id,
            sum(l.quantidade) AS reservado
           FROM (public.ordem_servico_produtos l
             JOIN public.ordens_servico o ON ((o.id = l.ordem_servico_id)))
          WHERE ((o.status = ANY (ARRAY['ABERTA'::text, 'EM_ANDAMENTO'::text])) AND o.ativo AND (NOT o.estoque_baixado))
          GROUP BY l.produto_id) r ON ((r.produto_id = p.id)));
