-- Funcoes de bancada. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.ordens_servico_bancada_etapa() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if (new.status, new.data_sem_conserto, new.data_orcamento_enviado, new.valor_orcamento,
      new.data_resposta_cliente, new.data_avisado_pronto, new.data_devolvido, new.valor_final)
     is not distinct from
     (old.status, old.data_sem_conserto, old.data_orcamento_enviado, old.valor_orcamento,
      old.data_resposta_cliente, old.data_avisado_pronto, old.data_devolvido, old.valor_final) then
    return new;
  end if;
  if old.status in ('DEVOLVIDO_COM_CONSERTO', 'DEVOLVIDO_SEM_CONSERTO', 'CANCELADA') then
    raise exception 'Esta OS de bancada já foi encerrada (devolvida ou cancelada) e não pode mais ser alterada.'
      using errcode = 'P0001';
  end if;
  if new.status in ('APROVADO', 'RECUSADO') and old.status <> 'ORCAMENTO_ENVIADO' then
    raise exception 'A resposta do cliente só pode ser registrada com o orçamento enviado.'
      using errcode = 'P0001';
  end if;
  if new.status = 'RECEBIDO' and old.status <> 'RECEBIDO' then
    raise exception 'Uma OS de bancada não volta para recebido.' using errcode = 'P0001';
  end if;
  return new;
end
$$;

CREATE FUNCTION public.ordens_servico_bancada_inserir() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  -- A signed-in user only for their own company and with the module's key (checked before the company's
  -- counter is touched; the row policy checks it again).
  if auth.uid() is not null and (new.empresa_id is distinct from public.current_empresa_id()
                                 or not public.has_permissao('os_bancada')) then
    raise exception 'Sem permissão para registrar OS de bancada nesta empresa.' using errcode = '42501';
  end if;
  insert into public.ordens_servico_bancada_numeracao as n (empresa_id, ultimo_numero)
  values (new.empresa_id, 1)
  on conflict (empresa_id) do update set ultimo_numero = n.ultimo_numero + 1
  returning n.ultimo_numero into new.numero_os;
  new.status := 'RECEBIDO';
  new.data_recebido := now();
  new.ativo := true;
  new.created_at := now();
  new.data_sem_conserto := null;
  new.data_orcamento_enviado := null;
  new.valor_orcamento := null;
  new.data_resposta_cliente := null;
  new.data_avisado_pronto := null;
  new.data_devolvido := null;
  new.valor_final := null;
  return new;
end
$$;

CREATE FUNCTION public.ordens_servico_bancada_mesma_empresa() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO ''
    AS $$
begin
  if new.cliente_id is not null and not exists (
       select 1 from public.clientes c where c.id = new.cliente_id and c.empresa_id = new.empresa_id) then
    raise exception 'Cliente de outra empresa.' using errcode = '42501';
  end if;
  if new.tecnico_id is not null and not exists (
       select 1 from public.empresa_usuarios u where u.id = new.tecnico_id and u.empresa_id = new.empresa_id) then
    raise exception 'Técnico de outra empresa.' using errcode = '42501';
  end if;
  return new;
end
$$;
