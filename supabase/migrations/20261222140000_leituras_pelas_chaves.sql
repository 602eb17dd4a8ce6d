-- Module keys guard reads too: each table below is read only by the holders of a key whose screens read it
-- (the administrator holds every key). Before, any employee of the company could read them over the API.
--   comissoes_lancadas                      comissoes
--   despesas, despesa_pagamentos            despesas
--   contas_receber                          contas_receber; ordens_servico (orders list and form); clientes
--                                           (customer history)
--   conta_receber_recebimentos              contas_receber
--   contas                                  contas, contas_receber, despesas, resumo_financeiro, ordens_servico
--   compras_produtos (and its lines)        compras_produtos
--   vendas_balcao (and its lines)           venda_rapida, resumo_financeiro
--   orcamentos (and its lines)              orcamentos
--   contratos, contrato_modelos, contrato_servicos, contrato_agenda_config, contrato_alertas
--                                           contratos
--   estoque_movimentos                      estoque, produtos (a product's movements)
--   view estoque_saldos                     estoque, ordens_servico (the order form's stock)
--   view estoque_relatorio_giro             estoque
-- Lines checked through their header (venda_balcao_itens, orcamento_itens, compras_produtos_itens) follow it:
-- the header's policy applies inside theirs.

drop policy comissoes_lancadas_select on public.comissoes_lancadas;
create policy comissoes_lancadas_select on public.comissoes_lancadas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('comissoes')));

drop policy despesas_select on public.despesas;
create policy despesas_select on public.despesas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('despesas')));

drop policy despesa_pagamentos_select on public.despesa_pagamentos;
create policy despesa_pagamentos_select on public.despesa_pagamentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('despesas')));

drop policy contas_receber_select on public.contas_receber;
create policy contas_receber_select on public.contas_receber for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('contas_receber')) or (select public.has_permissao('ordens_servico'))
              or (select public.has_permissao('clientes'))));

drop policy conta_receber_recebimentos_select on public.conta_receber_recebimentos;
create policy conta_receber_recebimentos_select on public.conta_receber_recebimentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contas_receber')));

drop policy contas_select on public.contas;
create policy contas_select on public.contas for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('contas')) or (select public.has_permissao('contas_receber'))
              or (select public.has_permissao('despesas')) or (select public.has_permissao('resumo_financeiro'))
              or (select public.has_permissao('ordens_servico'))));

drop policy compras_produtos_select on public.compras_produtos;
create policy compras_produtos_select on public.compras_produtos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('compras_produtos')));

drop policy vendas_balcao_select on public.vendas_balcao;
create policy vendas_balcao_select on public.vendas_balcao for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('venda_rapida')) or (select public.has_permissao('resumo_financeiro'))));

drop policy orcamentos_select on public.orcamentos;
create policy orcamentos_select on public.orcamentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('orcamentos')));

drop policy contratos_select on public.contratos;
create policy contratos_select on public.contratos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
drop policy contrato_modelos_select on public.contrato_modelos;
create policy contrato_modelos_select on public.contrato_modelos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
drop policy contrato_servicos_select on public.contrato_servicos;
create policy contrato_servicos_select on public.contrato_servicos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
drop policy contrato_agenda_config_select on public.contrato_agenda_config;
create policy contrato_agenda_config_select on public.contrato_agenda_config for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));
drop policy contrato_alertas_select on public.contrato_alertas;
create policy contrato_alertas_select on public.contrato_alertas for select to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('contratos')));

drop policy estoque_movimentos_select on public.estoque_movimentos;
create policy estoque_movimentos_select on public.estoque_movimentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and ((select public.has_permissao('estoque')) or (select public.has_permissao('produtos'))));

-- The views read products, which every screen's pickers read; their stock figures (reservations, cost, turnover)
-- only for the keys of the screens that show them (and the service role, which passes row security).
create or replace view public.estoque_saldos with (security_invoker = true) as
select p.empresa_id,
       p.id as produto_id,
       p.nome,
       p.codigo_interno,
       p.estoque_atual,
       coalesce(r.reservado, 0)::numeric(14, 3) as reservado,
       (p.estoque_atual - coalesce(r.reservado, 0))::numeric(14, 3) as disponivel,
       p.estoque_minimo,
       (p.estoque_atual < p.estoque_minimo) as estoque_baixo,
       round(greatest(p.estoque_atual, 0) * p.custo, 2) as valor_custo
from public.produtos p
left join (
  select l.produto_id, sum(l.quantidade) as reservado
  from public.ordem_servico_produtos l
  join public.ordens_servico o on o.id = l.ordem_servico_id
  where o.status in ('ABERTA', 'EM_ANDAMENTO') and o.ativo and not o.estoque_baixado
  group by l.produto_id
) r on r.produto_id = p.id
where (select public.has_permissao('estoque')) or (select public.has_permissao('ordens_servico'))
   or (select auth.role()) = 'service_role';

create or replace view public.estoque_relatorio_giro with (security_invoker = true) as
select p.empresa_id,
       p.id as produto_id,
       p.nome,
       greatest(coalesce(s.saidas_30, 0), 0)::numeric(14, 3) as saidas_30_dias,
       greatest(coalesce(s.saidas_90, 0), 0)::numeric(14, 3) as saidas_90_dias,
       s.ultima_saida,
       (s.ultima_saida is null or s.ultima_saida < now() - interval '90 days') as sem_movimento_90_dias,
       p.estoque_atual,
       p.custo
from public.produtos p
left join (
  select m.produto_id,
         sum(case when m.tipo like 'SAIDA%' then m.quantidade else -m.quantidade end)
           filter (where m.created_at >= now() - interval '30 days') as saidas_30,
         sum(case when m.tipo like 'SAIDA%' then m.quantidade else -m.quantidade end) as saidas_90,
         max(m.created_at) filter (where m.tipo like 'SAIDA%') as ultima_saida
  from public.estoque_movimentos m
  where m.tipo in ('SAIDA_VENDA', 'SAIDA_OS', 'ENTRADA_ESTORNO_VENDA', 'ENTRADA_EDICAO_VENDA',
                   'ENTRADA_CANCELAMENTO_VENDA', 'ENTRADA_ESTORNO_OS')
    and m.created_at >= now() - interval '90 days'
  group by m.produto_id
) s on s.produto_id = p.id
where (select public.has_permissao('estoque')) or (select auth.role()) = 'service_role';

-- Grants as before (a replaced view keeps them; restated so this file stands on its own).
revoke all on public.estoque_saldos, public.estoque_relatorio_giro from public, anon, authenticated, service_role;
grant select on public.estoque_saldos, public.estoque_relatorio_giro to authenticated, service_role;
