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
  -- The lines' prices are the sale's: only who reads sales gets them.
  if public.has_permissao('venda_rapida') or public.has_permissao('resumo_financeiro') then
    return query select * from public.venda_balcao_itens i where i.venda_id = p_venda_id
                 order by i.ordem, i.created_at;
  else
    return query select i.id, i.venda_id, i.tipo, i.produto_id, i.servico_id, i.quantidade, null::numeric(14, 2),
                        null::numeric(14, 2), i.ordem, i.created_at, i.empresa_id
                 from public.venda_balcao_itens i where i.venda_id = p_venda_id order by i.ordem, i.created_at;
  end if;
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

CREATE FUNCTION public.lancamentos_da_conta_receber(c public.contas_receber) RETURNS TABLE(tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid, fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric, status text, data_lancamento date)
    LANGUAGE sql STABLE
    AS $$
  select x.*
  from (select case when c.ordem_servico_id is null then 'CONTA_RECEBER' else 'ORDEM_SERVICO' end as origem,
               coalesce(c.valor_recebido, 0) as recebido,
               coalesce((select sum(r.valor) from public.conta_receber_recebimentos r where r.conta_receber_id = c.id),
                        0) as registrado
        offset 0) k
  cross join lateral (
    select 'ENTRADA'::text, k.origem, c.id, r.id, c.descricao, c.cliente_id, null::uuid, r.conta_id, null::uuid,
           r.valor, r.valor, 'RECEBIDO'::text, r.data_recebimento
    from public.conta_receber_recebimentos r where r.conta_receber_id = c.id
    union all
    select 'ENTRADA', k.origem, c.id, null, c.descricao, c.cliente_id, null, c.conta_id, null,
           k.recebido - k.registrado, k.recebido - k.registrado, 'RECEBIDO', c.vencimento
    where k.recebido > k.registrado
    union all
    select 'ENTRADA', k.origem, c.id, null, c.descricao, c.cliente_id, null, c.conta_id, null,
           c.valor_total - k.recebido, 0,
           case when c.status in ('CANCELADO', 'VENCIDO') then c.status else 'PENDENTE' end, c.vencimento
    where c.valor_total > k.recebido
  ) x
  where c.ativo
$$;

CREATE FUNCTION public.lancamentos_da_despesa(d public.despesas) RETURNS TABLE(tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid, fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric, status text, data_lancamento date)
    LANGUAGE sql STABLE
    AS $$
  select x.*
  from (select case when d.compra_id is null then 'DESPESA' else 'COMPRA_PRODUTOS' end as origem,
               coalesce((select sum(p.valor) from public.despesa_pagamentos p where p.despesa_id = d.id), 0)
                 as registrado,
               (d.created_at at time zone public.fuso_horario_local())::date as criada
        offset 0) k
  cross join lateral (
    select 'SAIDA'::text, k.origem, d.id, p.id, d.descricao, null::uuid, d.fornecedor_id, p.conta_id,
           d.forma_pagamento_id, p.valor, p.valor, 'PAGO'::text, p.data_pagamento
    from public.despesa_pagamentos p where p.despesa_id = d.id
    union all
    select 'SAIDA', k.origem, d.id, null, d.descricao, null, d.fornecedor_id, d.conta_id, d.forma_pagamento_id,
           d.valor_pago - k.registrado, d.valor_pago - k.registrado, 'PAGO',
           coalesce(d.data_pagamento, d.vencimento, d.data_despesa, k.criada)
    where d.valor_pago > k.registrado
    union all
    select 'SAIDA', k.origem, d.id, null, d.descricao, null, d.fornecedor_id, d.conta_id, d.forma_pagamento_id,
           d.valor_total - d.valor_pago, 0, case when d.status = 'CANCELADO' then 'CANCELADO' else 'PENDENTE' end,
           coalesce(d.vencimento, d.data_despesa, k.criada)
    where d.valor_total > d.valor_pago
  ) x
  where d.ativo
$$;

CREATE FUNCTION public.lancamentos_da_ordem(o public.ordens_servico) RETURNS TABLE(tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid, fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric, status text, data_lancamento date)
    LANGUAGE sql STABLE
    AS $$
  select 'ENTRADA'::text, 'ORDEM_SERVICO'::text, o.id, null::uuid, 'OS ' || o.numero_os, o.cliente_id, null::uuid,
         o.conta_id, o.forma_pagamento_id, o.valor_final, o.valor_final, 'RECEBIDO'::text,
         coalesce(o.data_pagamento, o.data_execucao, (o.updated_at at time zone public.fuso_horario_local())::date)
  where o.ativo and o.status = 'CONCLUIDA' and o.tipo_recebimento is distinct from 'A_PRAZO' and o.valor_final > 0
$$;

CREATE FUNCTION public.lancamentos_da_venda(v public.vendas_balcao) RETURNS TABLE(tipo text, origem text, origem_id uuid, movimento_id uuid, descricao text, cliente_id uuid, fornecedor_id uuid, conta_id uuid, forma_pagamento_id uuid, valor numeric, valor_pago numeric, status text, data_lancamento date)
    LANGUAGE sql STABLE
    AS $$
  select 'ENTRADA'::text, 'VENDA_RAPIDA'::text, v.id, null::uuid,
         'Venda rápida de ' || to_char(v.data_venda at time zone public.fuso_horario_local(), 'DD/MM/YYYY HH24:MI'),
         v.cliente_id, null::uuid, null::uuid, v.forma_pagamento_id, v.valor_total, v.valor_total, 'RECEBIDO'::text,
         (v.data_venda at time zone public.fuso_horario_local())::date
  where v.ativo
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
          GROUP BY m.produto_id) s ON ((s.produto_id = p.id)))
  WHERE (( SELECT public.has_permissao('estoque'::text) AS has_permissao) OR (( SELECT auth.role() AS role) = 'service_role'::text));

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
     LEFT JOIN public.estoque_reservado_por_produto() r(produto_id, reservado) ON ((r.produto_id = p.id)))
  WHERE ( SELECT public.estoque_saldos_legiveis() AS estoque_saldos_legiveis);
