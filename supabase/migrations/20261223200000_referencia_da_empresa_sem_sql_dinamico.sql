-- A reference check per inserted row planned its dynamic statement anew each time (a quarter of a contract
-- period's first processing, thousands of visits and charges). The tables the triggers name get a static
-- statement each, whose plan the session keeps; any other table still goes through the dynamic one.
create or replace function public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  v_existe boolean;
begin
  -- Callable by the API roles (the trigger runs as them): a signed-in user asks only about the own company.
  if auth.uid() is not null and p_empresa is distinct from public.current_empresa_id()
     and not public.is_plataforma() then
    return false;
  end if;
  -- Found by its key alone, then its company compared (see referencias_mesma_empresa).
  case p_tabela
  when 'agendamentos' then select r.empresa_id = p_empresa into v_existe from public.agendamentos r where r.id = p_id;
  when 'categorias_produto' then
    select r.empresa_id = p_empresa into v_existe from public.categorias_produto r where r.id = p_id;
  when 'categorias_servico' then
    select r.empresa_id = p_empresa into v_existe from public.categorias_servico r where r.id = p_id;
  when 'clientes' then select r.empresa_id = p_empresa into v_existe from public.clientes r where r.id = p_id;
  when 'contas' then select r.empresa_id = p_empresa into v_existe from public.contas r where r.id = p_id;
  when 'contas_receber' then
    select r.empresa_id = p_empresa into v_existe from public.contas_receber r where r.id = p_id;
  when 'contrato_modelos' then
    select r.empresa_id = p_empresa into v_existe from public.contrato_modelos r where r.id = p_id;
  when 'contratos' then select r.empresa_id = p_empresa into v_existe from public.contratos r where r.id = p_id;
  when 'despesas' then select r.empresa_id = p_empresa into v_existe from public.despesas r where r.id = p_id;
  when 'empresa_usuarios' then
    select r.empresa_id = p_empresa into v_existe from public.empresa_usuarios r where r.id = p_id;
  when 'formas_pagamento' then
    select r.empresa_id = p_empresa into v_existe from public.formas_pagamento r where r.id = p_id;
  when 'fornecedores' then select r.empresa_id = p_empresa into v_existe from public.fornecedores r where r.id = p_id;
  when 'orcamentos' then select r.empresa_id = p_empresa into v_existe from public.orcamentos r where r.id = p_id;
  when 'ordens_servico' then
    select r.empresa_id = p_empresa into v_existe from public.ordens_servico r where r.id = p_id;
  when 'produtos' then select r.empresa_id = p_empresa into v_existe from public.produtos r where r.id = p_id;
  when 'servicos' then select r.empresa_id = p_empresa into v_existe from public.servicos r where r.id = p_id;
  else
    execute format('select (select r.empresa_id = $2 from public.%I r where r.id = $1)', p_tabela)
      into v_existe using p_id, p_empresa;
  end case;
  return coalesce(v_existe, false);
end
$$;

revoke all on function public.referencia_da_empresa(text, uuid, uuid) from public, anon, authenticated, service_role;
grant execute on function public.referencia_da_empresa(text, uuid, uuid) to authenticated, service_role;
