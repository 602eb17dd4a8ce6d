-- The indicators' period stays within the dates every other function takes (2000-2100): a period from year 1,
-- or an infinite one, made each call read and sum the whole history for seconds.
create or replace function public.indicadores_verificar(p_empresa_id uuid, p_inicio date, p_fim date,
                                                        p_tecnico_id uuid, p_cliente_id uuid) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.empresa_com_permissao(p_empresa_id, 'indicadores');
begin
  if p_inicio is null or p_fim is null then
    raise exception 'Informe o periodo.';
  end if;
  perform public.exigir_data_valida(p_inicio, 'inicio');
  perform public.exigir_data_valida(p_fim, 'fim');
  if p_inicio > p_fim then
    raise exception 'O inicio do periodo e posterior ao fim.';
  end if;
  if p_tecnico_id is not null
     and not exists (select 1 from public.empresa_usuarios u where u.id = p_tecnico_id and u.empresa_id = v_empresa) then
    raise exception 'Tecnico nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  if p_cliente_id is not null
     and not exists (select 1 from public.clientes c where c.id = p_cliente_id and c.empresa_id = v_empresa) then
    raise exception 'Cliente nao encontrado nesta empresa.' using errcode = '42501';
  end if;
  return v_empresa;
end
$$;
