-- A company's first processing of contracts inserts some thousand receivables and a few thousand visits in three
-- statements, and four fifths of its time went to their row triggers: each visit compared its client, technician,
-- service and contract with its company one query at a time, each receivable rebuilt its ledger entries alone,
-- and every row of both ran the NaN and date check. Now:
-- - the NaN and date checks call their function only when a value is not finite or out of range (the message
--   stays the function's);
-- - the references of inserted visits, receivables and alerts are compared with their company once per
--   statement, each distinct one asked once (an update still row by row);
-- - inserted receivables get their ledger entries once per statement (an update or delete still row by row).

drop trigger agendamentos_0_valores_validos on public.agendamentos;
create trigger agendamentos_0_valores_validos before insert or update on public.agendamentos
  for each row
  when (new.data_agendada < date '2000-01-01' or new.data_agendada > date '2100-12-31'
        or new.data_prevista < date '2000-01-01' or new.data_prevista > date '2100-12-31')
  execute function public.valores_validos('data_agendada', 'data_prevista');

drop trigger contas_receber_0_valores_validos on public.contas_receber;
create trigger contas_receber_0_valores_validos before insert or update on public.contas_receber
  for each row
  when (new.valor_total in ('NaN', 'Infinity', '-Infinity') or new.valor_recebido in ('NaN', 'Infinity', '-Infinity')
        or new.vencimento < date '2000-01-01' or new.vencimento > date '2100-12-31')
  execute function public.valores_validos('valor_total', 'valor_recebido', 'vencimento');

-- referencias_mesma_empresa for the rows a statement inserted: each distinct reference asked once.
create or replace function public.referencias_inseridas_mesma_empresa() returns trigger
language plpgsql set search_path = '' as $$
declare
  v_api boolean := current_user in ('anon', 'authenticated');
  v_empresa_atual uuid := case when v_api then public.current_empresa_id() end;
  v_plataforma boolean := v_api and public.is_plataforma();
  v_coluna text;
  v_ref record;
begin
  for i in 0 .. tg_nargs / 2 - 1 loop
    v_coluna := tg_argv[2 * i];
    for v_ref in execute format('select distinct n.empresa_id, n.%1$I as id from novas n where n.%1$I is not null',
                                v_coluna)
    loop
      -- An API role's row of another company is refused by its policy.
      continue when v_api and v_ref.empresa_id is distinct from v_empresa_atual and not v_plataforma;
      if not public.referencia_da_empresa(tg_argv[2 * i + 1], v_ref.id, v_ref.empresa_id) then
        raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
          detail = format('%s.%s', tg_table_name, v_coluna);
      end if;
    end loop;
  end loop;
  return null;
end
$$;
revoke all on function public.referencias_inseridas_mesma_empresa() from public;

-- agenda_mesma_empresa for the visits a statement inserted.
create or replace function public.agendamentos_inseridos_mesma_empresa() returns trigger
language plpgsql set search_path = '' as $$
begin
  if exists (select 1 from novas n
             where n.cliente_id is not null
               and not exists (select 1 from public.clientes c where c.id = n.cliente_id and c.empresa_id = n.empresa_id))
  then
    raise exception 'Cliente de outra empresa.' using errcode = '42501';
  end if;
  if exists (select 1 from novas n
             where n.tecnico_id is not null
               and not exists (select 1 from public.empresa_usuarios u
                               where u.id = n.tecnico_id and u.empresa_id = n.empresa_id)) then
    raise exception 'Tecnico de outra empresa.' using errcode = '42501';
  end if;
  if exists (select 1 from novas n
             where n.servico_id is not null
               and not exists (select 1 from public.servicos s where s.id = n.servico_id and s.empresa_id = n.empresa_id))
  then
    raise exception 'Servico de outra empresa.' using errcode = '42501';
  end if;
  return null;
end
$$;
revoke all on function public.agendamentos_inseridos_mesma_empresa() from public;

drop trigger agendamentos_mesma_empresa on public.agendamentos;
create trigger agendamentos_mesma_empresa before update on public.agendamentos
  for each row execute function public.agenda_mesma_empresa();
drop trigger agendamentos_contrato_mesma_empresa on public.agendamentos;
create trigger agendamentos_contrato_mesma_empresa before update on public.agendamentos
  for each row execute function public.referencias_mesma_empresa('contrato_id', 'contratos');
-- Statement triggers fire by name: the contract first, as the row checks did.
create trigger agendamentos_contrato_inserido_mesma_empresa after insert on public.agendamentos
  referencing new table as novas
  for each statement execute function public.referencias_inseridas_mesma_empresa('contrato_id', 'contratos');
create trigger agendamentos_inseridos_mesma_empresa after insert on public.agendamentos
  referencing new table as novas
  for each statement execute function public.agendamentos_inseridos_mesma_empresa();

drop trigger contas_receber_referencias_mesma_empresa on public.contas_receber;
create trigger contas_receber_referencias_mesma_empresa before update on public.contas_receber
  for each row execute function public.referencias_mesma_empresa('cliente_id', 'clientes', 'conta_id', 'contas',
                                                                'ordem_servico_id', 'ordens_servico', 'contrato_id',
                                                                'contratos');
create trigger contas_receber_referencias_inseridas after insert on public.contas_receber
  referencing new table as novas
  for each statement execute function public.referencias_inseridas_mesma_empresa('cliente_id', 'clientes', 'conta_id',
                                                                                'contas', 'ordem_servico_id',
                                                                                'ordens_servico', 'contrato_id',
                                                                                'contratos');

drop trigger contrato_alertas_referencias_mesma_empresa on public.contrato_alertas;
create trigger contrato_alertas_referencias_mesma_empresa before update on public.contrato_alertas
  for each row execute function public.referencias_mesma_empresa('contrato_id', 'contratos', 'conta_receber_id',
                                                                'contas_receber');
create trigger contrato_alertas_referencias_inseridas after insert on public.contrato_alertas
  referencing new table as novas
  for each statement execute function public.referencias_inseridas_mesma_empresa('contrato_id', 'contratos',
                                                                                'conta_receber_id', 'contas_receber');

-- What lancamentos_atualizar_origem does for one receivable, for all the statement inserted.
create or replace function public.lancamentos_contas_receber_inseridas() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_advisory_xact_lock_shared(hashtextextended('lancamentos:' || e.empresa_id, 0))
  from (select distinct n.empresa_id from novas n where n.empresa_id is not null order by 1) e;
  delete from public.lancamentos_financeiros l using novas n
  where l.empresa_id = n.empresa_id and l.origem_id = n.id;
  -- A company being deleted takes its sources with it.
  insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, movimento_id, descricao, cliente_id,
                                              fornecedor_id, conta_id, forma_pagamento_id, valor, valor_pago, status,
                                              data_lancamento)
  select c.empresa_id, x.*
  from novas n
  cross join lateral (select * from public.contas_receber c where c.id = n.id and c.empresa_id = n.empresa_id
                      offset 0) c
  cross join lateral public.lancamentos_da_conta_receber(c) x
  where exists (select 1 from public.empresas e where e.id = c.empresa_id);
  return null;
end
$$;
revoke all on function public.lancamentos_contas_receber_inseridas() from public;

drop trigger contas_receber_lancamentos on public.contas_receber;
create trigger contas_receber_lancamentos after update or delete on public.contas_receber
  for each row execute function public.lancamentos_origem_alterada('id');
create trigger contas_receber_lancamentos_inseridas after insert on public.contas_receber
  referencing new table as novas
  for each statement execute function public.lancamentos_contas_receber_inseridas();
