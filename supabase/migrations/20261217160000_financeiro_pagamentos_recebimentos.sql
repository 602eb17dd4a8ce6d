-- Finance: accounts keep their balances out of the clients' reach, methods and accounts in use are not
-- deleted, expense categories, and each payment of an expense and each receipt of a receivable as its own row
-- with its own account and date, written only by the functions below (an operation id makes a retry apply
-- once). Errors meant for the user are raised with P0001 (bad input), 42501 (rights), PT404 and PT409.

-- Balances are not the clients' to write: set to 0 on insert, never changed by an edit.
revoke insert, update on public.contas from authenticated;
grant insert (empresa_id, nome, descricao, tipo, ativo) on public.contas to authenticated;
grant update (nome, descricao, tipo, ativo) on public.contas to authenticated;

-- A delete of a method or account in use is refused (23503) instead of unlinking it from the records.
alter table public.ordens_servico drop constraint ordens_servico_forma_pagamento_id_fkey,
  add constraint ordens_servico_forma_pagamento_id_fkey foreign key (forma_pagamento_id)
    references public.formas_pagamento(id);
alter table public.ordens_servico drop constraint ordens_servico_conta_id_fkey,
  add constraint ordens_servico_conta_id_fkey foreign key (conta_id) references public.contas(id);
alter table public.contas_receber drop constraint contas_receber_conta_id_fkey,
  add constraint contas_receber_conta_id_fkey foreign key (conta_id) references public.contas(id);
create index ordens_servico_forma_pagamento_idx on public.ordens_servico (forma_pagamento_id)
  where forma_pagamento_id is not null;
create index ordens_servico_conta_idx on public.ordens_servico (conta_id) where conta_id is not null;
create index contas_receber_conta_idx on public.contas_receber (conta_id) where conta_id is not null;
create index despesas_conta_idx on public.despesas (conta_id) where conta_id is not null;

create table public.categorias_despesa (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  nome text not null check (btrim(nome) <> '' and char_length(nome) <= 200),
  descricao text check (char_length(descricao) <= 2000),
  ativo boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index categorias_despesa_empresa_nome_idx on public.categorias_despesa (empresa_id, nome);
create trigger categorias_despesa_updated_at before update on public.categorias_despesa
  for each row execute function public.tocar_updated_at();

alter table public.despesas add column updated_at timestamptz not null default now();
create trigger despesas_updated_at before update on public.despesas
  for each row execute function public.tocar_updated_at();

-- One row per payment; their sum is the expense's valor_pago. A correction made in the expense form is a row
-- of the difference (negative when the form lowered the amount paid).
create table public.despesa_pagamentos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  despesa_id uuid not null references public.despesas(id) on delete cascade,
  valor numeric(14, 2) not null check (valor <> 0),
  data_pagamento date not null,
  conta_id uuid references public.contas(id),
  operacao_id uuid unique,
  created_at timestamptz not null default now()
);
create index despesa_pagamentos_despesa_idx on public.despesa_pagamentos (despesa_id);
create index despesa_pagamentos_conta_idx on public.despesa_pagamentos (conta_id) where conta_id is not null;

create table public.conta_receber_recebimentos (
  id uuid primary key default gen_random_uuid(),
  empresa_id uuid not null references public.empresas(id) on delete cascade,
  conta_receber_id uuid not null references public.contas_receber(id) on delete cascade,
  valor numeric(14, 2) not null check (valor > 0),
  data_recebimento date not null,
  conta_id uuid references public.contas(id),
  operacao_id uuid unique,
  created_at timestamptz not null default now()
);
create index conta_receber_recebimentos_conta_receber_idx on public.conta_receber_recebimentos (conta_receber_id);
create index conta_receber_recebimentos_conta_idx on public.conta_receber_recebimentos (conta_id)
  where conta_id is not null;

create trigger despesa_pagamentos_referencias_mesma_empresa before insert or update on public.despesa_pagamentos
  for each row execute function public.referencias_mesma_empresa('despesa_id', 'despesas', 'conta_id', 'contas');
create trigger conta_receber_recebimentos_referencias_mesma_empresa before insert or update
  on public.conta_receber_recebimentos
  for each row execute function public.referencias_mesma_empresa(
    'conta_receber_id', 'contas_receber', 'conta_id', 'contas');

alter table public.categorias_despesa enable row level security;
alter table public.despesa_pagamentos enable row level security;
alter table public.conta_receber_recebimentos enable row level security;

create policy categorias_despesa_select on public.categorias_despesa for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy categorias_despesa_insert on public.categorias_despesa for insert to authenticated
  with check (empresa_id = (select public.current_empresa_id())
              and (select public.has_permissao('categorias_despesas')));
create policy categorias_despesa_update on public.categorias_despesa for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('categorias_despesas')))
  with check (empresa_id = (select public.current_empresa_id()));

-- Expenses are written by the functions below; the screen only switches one off or deletes it.
create policy despesas_update on public.despesas for update to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('despesas')))
  with check (empresa_id = (select public.current_empresa_id()));
create policy despesas_delete on public.despesas for delete to authenticated
  using (empresa_id = (select public.current_empresa_id()) and (select public.has_permissao('despesas')));

create policy despesa_pagamentos_select on public.despesa_pagamentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));
create policy conta_receber_recebimentos_select on public.conta_receber_recebimentos for select to authenticated
  using (empresa_id = (select public.current_empresa_id()));

revoke all on public.categorias_despesa, public.despesa_pagamentos, public.conta_receber_recebimentos
  from public, anon, authenticated;
grant select, insert on public.categorias_despesa to authenticated;
grant update (nome, descricao, ativo) on public.categorias_despesa to authenticated;
grant update (ativo) on public.despesas to authenticated;
grant delete on public.despesas to authenticated;
grant select on public.despesa_pagamentos, public.conta_receber_recebimentos to authenticated;
grant select, insert, update, delete on public.categorias_despesa, public.despesa_pagamentos,
  public.conta_receber_recebimentos to service_role;

-- The caller's company, when the caller holds the key; refused otherwise.
create function public.financeiro_empresa_com_direito(p_chave text) returns uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  if auth.uid() is null or v_empresa is null then
    raise exception 'Usuario nao autenticado.' using errcode = '42501';
  end if;
  if not public.has_permissao(p_chave) then
    raise exception 'Sem permissao para esta operacao.' using errcode = '42501';
  end if;
  return v_empresa;
end
$$;

-- Amounts in cents: a number above or at zero, read under the field's name.
create function public.financeiro_ler_valor(p_valor jsonb, p_campo text) returns numeric
language plpgsql immutable set search_path = '' as $$
declare
  v numeric := public.os_ler_numero(p_valor, p_campo);
begin
  if v < 0 then
    raise exception 'Valor negativo em %.', p_campo;
  end if;
  return round(coalesce(v, 0), 2);
end
$$;

-- New expense, a copy or a monthly series of 1 to 120 rows (p_quantidade), or an edit (p_despesa has an id).
-- An edit is refused when the stored amount paid is no longer the one the form loaded (p_valor_pago_lido):
-- a payment made meanwhile is never overwritten; anything else is last writer wins. A changed amount paid is
-- recorded as a payment row of the difference, dated and accounted as the form says. The answer is the
-- stored rows; a repeated operation answers its first result.
-- An amount paid without rows of its own (written straight into the row) becomes one row with the row's
-- present account and date, before a change of either would carry it off to another account.
create function public.despesa_fixar_pago_sem_registro(p_despesa public.despesas) returns void
language sql volatile security definer set search_path = '' as $$
  insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)
  select p_despesa.empresa_id, p_despesa.id, p_despesa.valor_pago - r.registrado,
         coalesce(p_despesa.data_pagamento, p_despesa.vencimento, p_despesa.data_despesa,
                  (p_despesa.created_at at time zone public.fuso_horario_local())::date),
         p_despesa.conta_id
  from (select coalesce(sum(p.valor), 0) as registrado from public.despesa_pagamentos p
        where p.despesa_id = p_despesa.id) r
  where p_despesa.valor_pago > r.registrado
$$;

create function public.salvar_despesa(p_operacao_id uuid, p_despesa jsonb, p_quantidade integer default 1,
                                      p_valor_pago_lido numeric default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('despesas');
  v_op public.operacoes_offline_aplicadas;
  v_id uuid;
  v_antigo public.despesas;
  v_novo public.despesas;
  v_quantidade integer := coalesce(p_quantidade, 1);
  v_descricao text;
  v_status text;
  v_data_despesa date;
  v_vencimento date;
  v_data_pagamento date;
  v_total numeric;
  v_pago numeric;
  v_fornecedor uuid;
  v_conta uuid;
  v_duplicado uuid;
  v_diferenca numeric;
  v_ids uuid[] := '{}';
  v_resultado jsonb;
begin
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if p_despesa is null or jsonb_typeof(p_despesa) <> 'object' then
    raise exception 'Dados da despesa invalidos.';
  end if;
  if p_despesa ? 'empresa_id' and public.os_ler_uuid(p_despesa -> 'empresa_id', 'empresa_id') <> v_empresa then
    raise exception 'Empresa da despesa invalida.' using errcode = '42501';
  end if;

  perform pg_advisory_xact_lock(hashtextextended('operacao:' || v_empresa || ':' || p_operacao_id, 0));
  select * into v_op from public.operacoes_offline_aplicadas
  where empresa_id = v_empresa and operacao_id = p_operacao_id;
  if found then
    if v_op.recurso <> 'DESPESA' then
      raise exception 'Operacao ja aplicada a outro registro.';
    end if;
    return v_op.resultado;
  end if;

  v_id := public.os_ler_uuid(p_despesa -> 'id', 'id');
  v_descricao := btrim(coalesce(p_despesa ->> 'descricao', ''));
  if v_descricao = '' then
    raise exception 'Informe a descricao.';
  end if;
  v_status := upper(btrim(coalesce(p_despesa ->> 'status', 'PENDENTE')));
  if v_status not in ('PENDENTE', 'PARCIAL', 'PAGO', 'CANCELADO') then
    raise exception 'Status invalido: %.', left(v_status, 40);
  end if;
  v_data_despesa := public.os_ler_data(p_despesa -> 'data_despesa', 'data_despesa');
  v_vencimento := public.os_ler_data(p_despesa -> 'vencimento', 'vencimento');
  v_data_pagamento := public.os_ler_data(p_despesa -> 'data_pagamento', 'data_pagamento');
  v_total := public.financeiro_ler_valor(p_despesa -> 'valor_total', 'valor_total');
  v_pago := public.financeiro_ler_valor(p_despesa -> 'valor_pago', 'valor_pago');
  v_fornecedor := public.os_ler_uuid(p_despesa -> 'fornecedor_id', 'fornecedor_id');
  v_conta := public.os_ler_uuid(p_despesa -> 'conta_id', 'conta_id');
  v_duplicado := public.os_ler_uuid(p_despesa -> 'duplicado_de_id', 'duplicado_de_id');

  if v_id is not null then
    select * into v_antigo from public.despesas where id = v_id and empresa_id = v_empresa for update;
    if not found then
      raise exception 'Despesa nao encontrada.' using errcode = 'PT404';
    end if;
    if p_valor_pago_lido is not null and v_antigo.valor_pago <> round(p_valor_pago_lido, 2) then
      raise exception 'Despesa alterada em outro lugar. Atualize a lista.' using errcode = 'PT409';
    end if;
    perform public.despesa_fixar_pago_sem_registro(v_antigo);
    update public.despesas
    set fornecedor_id = v_fornecedor, conta_id = v_conta, descricao = v_descricao,
        categoria = nullif(btrim(p_despesa ->> 'categoria'), ''),
        subcategoria = nullif(btrim(p_despesa ->> 'subcategoria'), ''),
        data_despesa = v_data_despesa, vencimento = v_vencimento, data_pagamento = v_data_pagamento,
        valor_total = v_total, valor_pago = v_pago, duplicado_de_id = v_duplicado, status = v_status,
        observacao = nullif(btrim(p_despesa ->> 'observacao'), ''),
        ativo = coalesce((p_despesa ->> 'ativo')::boolean, true)
    where id = v_id;
    v_diferenca := v_pago - v_antigo.valor_pago;
    if v_diferenca <> 0 then
      insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)
      values (v_empresa, v_id, v_diferenca, coalesce(v_data_pagamento, public.hoje_local()), v_conta);
    end if;
    v_ids := array[v_id];
  else
    if v_quantidade < 1 or v_quantidade > 120 then
      raise exception 'Informe uma quantidade entre 1 e 120.';
    end if;
    if v_quantidade > 1 and v_vencimento is null then
      raise exception 'Informe um vencimento valido para gerar despesas subsequentes.';
    end if;
    for k in 0 .. v_quantidade - 1 loop
      insert into public.despesas (empresa_id, fornecedor_id, conta_id, forma_pagamento_id, descricao, categoria,
                                   subcategoria, data_despesa, vencimento, data_pagamento, valor_total, valor_pago,
                                   duplicado_de_id, status, observacao, ativo)
      values (v_empresa, v_fornecedor, v_conta,
              public.os_ler_uuid(p_despesa -> 'forma_pagamento_id', 'forma_pagamento_id'), v_descricao,
              nullif(btrim(p_despesa ->> 'categoria'), ''), nullif(btrim(p_despesa ->> 'subcategoria'), ''),
              public.os_adicionar_meses(v_data_despesa, k), public.os_adicionar_meses(v_vencimento, k),
              public.os_adicionar_meses(v_data_pagamento, k), v_total, v_pago, v_duplicado, v_status,
              nullif(btrim(p_despesa ->> 'observacao'), ''), coalesce((p_despesa ->> 'ativo')::boolean, true))
      returning * into v_novo;
      if v_pago > 0 then
        insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)
        values (v_empresa, v_novo.id, v_pago,
                coalesce(v_novo.data_pagamento, v_novo.data_despesa, public.hoje_local()), v_conta);
      end if;
      v_ids := v_ids || v_novo.id;
    end loop;
  end if;

  select coalesce(jsonb_agg(to_jsonb(d) order by d.vencimento, d.created_at, d.id), '[]'::jsonb) into v_resultado
  from public.despesas d where d.id = any(v_ids);
  insert into public.operacoes_offline_aplicadas (empresa_id, operacao_id, recurso, registro_id, conteudo_hash,
                                                  resultado)
  values (v_empresa, p_operacao_id, 'DESPESA', v_ids[1], md5(p_despesa::text), v_resultado);
  return v_resultado;
end
$$;

-- Adds one payment to an expense under its row lock; the answer is the stored expense. The expense takes the
-- payment's account ("Nenhuma" clears it); the payment row keeps its own.
create function public.registrar_pagamento_despesa(p_operacao_id uuid, p_despesa_id uuid, p_valor numeric,
                                                   p_data_pagamento date, p_conta_id uuid default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('despesas');
  v_despesa public.despesas;
  v_valor numeric := round(coalesce(p_valor, 0), 2);
begin
  if p_operacao_id is null then
    raise exception 'Operacao sem identificador.';
  end if;
  if v_valor <= 0 then
    raise exception 'Informe um valor pago maior que zero.';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('operacao:' || v_empresa || ':' || p_operacao_id, 0));
  select * into v_despesa from public.despesas
  where id = p_despesa_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Despesa nao encontrada.' using errcode = 'PT404';
  end if;
  if exists (select 1 from public.despesa_pagamentos p
             where p.operacao_id = p_operacao_id and p.empresa_id = v_empresa) then
    return to_jsonb(v_despesa);
  end if;
  if v_despesa.status = 'CANCELADO' or not v_despesa.ativo then
    raise exception 'Despesa cancelada ou inativa nao recebe pagamento.';
  end if;
  perform public.despesa_fixar_pago_sem_registro(v_despesa);
  insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id, operacao_id)
  values (v_empresa, p_despesa_id, v_valor, coalesce(p_data_pagamento, public.hoje_local()), p_conta_id,
          p_operacao_id);
  update public.despesas d
  set valor_pago = d.valor_pago + v_valor,
      data_pagamento = greatest(d.data_pagamento, coalesce(p_data_pagamento, public.hoje_local())),
      conta_id = p_conta_id,
      status = case when d.valor_pago + v_valor >= d.valor_total then 'PAGO' else 'PARCIAL' end
  where d.id = p_despesa_id
  returning * into v_despesa;
  return to_jsonb(v_despesa);
end
$$;

-- Adds one receipt to a receivable under its row lock; the answer is the stored receivable.
create function public.registrar_recebimento_conta_receber(p_conta_receber_id uuid, p_valor_recebido numeric,
                                                           p_data_recebimento date, p_conta_id uuid,
                                                           p_operacao_id uuid default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_empresa uuid := public.financeiro_empresa_com_direito('contas_receber');
  v_conta public.contas_receber;
  v_valor numeric := round(coalesce(p_valor_recebido, 0), 2);
begin
  if v_valor <= 0 then
    raise exception 'Informe um valor recebido maior que zero.';
  end if;
  if p_operacao_id is not null then
    perform pg_advisory_xact_lock(hashtextextended('operacao:' || v_empresa || ':' || p_operacao_id, 0));
  end if;
  select * into v_conta from public.contas_receber
  where id = p_conta_receber_id and empresa_id = v_empresa for update;
  if not found then
    raise exception 'Conta a receber nao encontrada.' using errcode = 'PT404';
  end if;
  if p_operacao_id is not null
     and exists (select 1 from public.conta_receber_recebimentos r
                 where r.operacao_id = p_operacao_id and r.empresa_id = v_empresa) then
    return to_jsonb(v_conta);
  end if;
  if v_conta.status in ('CANCELADO', 'RECEBIDO') or not v_conta.ativo then
    raise exception 'Conta a receber cancelada ou ja recebida.';
  end if;
  -- An amount received without rows of its own keeps the account and day it had before this receipt.
  insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento, conta_id)
  select v_empresa, v_conta.id, coalesce(v_conta.valor_recebido, 0) - r.registrado,
         coalesce(v_conta.vencimento, public.hoje_local()),
         v_conta.conta_id
  from (select coalesce(sum(x.valor), 0) as registrado from public.conta_receber_recebimentos x
        where x.conta_receber_id = v_conta.id) r
  where coalesce(v_conta.valor_recebido, 0) > r.registrado;
  insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento, conta_id,
                                                 operacao_id)
  values (v_empresa, p_conta_receber_id, v_valor, coalesce(p_data_recebimento, public.hoje_local()), p_conta_id,
          p_operacao_id);
  update public.contas_receber c
  set valor_recebido = coalesce(c.valor_recebido, 0) + v_valor,
      conta_id = coalesce(p_conta_id, c.conta_id),
      status = case when coalesce(c.valor_recebido, 0) + v_valor >= c.valor_total then 'RECEBIDO' else 'PARCIAL' end
  where c.id = p_conta_receber_id
  returning * into v_conta;
  return to_jsonb(v_conta);
end
$$;

-- Pending receivables due before the given day become "VENCIDO", a bounded batch per run.
create function jobs.marcar_contas_vencidas(p_hoje date default public.hoje_local()) returns integer
language sql volatile security definer set search_path = '' as $$
  with devidas as (
    select id from public.contas_receber
    where status = 'PENDENTE' and ativo and vencimento < p_hoje
    order by vencimento, id limit 5000
    for update skip locked),
  marcadas as (
    update public.contas_receber c set status = 'VENCIDO' from devidas where c.id = devidas.id returning 1)
  select count(*)::integer from marcadas
$$;
create index contas_receber_pendentes_vencimento_idx on public.contas_receber (vencimento)
  where status = 'PENDENTE' and ativo;

revoke all on function public.financeiro_empresa_com_direito(text), public.financeiro_ler_valor(jsonb, text),
  public.despesa_fixar_pago_sem_registro(public.despesas),
  public.salvar_despesa(uuid, jsonb, integer, numeric),
  public.registrar_pagamento_despesa(uuid, uuid, numeric, date, uuid),
  public.registrar_recebimento_conta_receber(uuid, numeric, date, uuid, uuid)
  from public, anon, authenticated, service_role;
revoke all on function jobs.marcar_contas_vencidas(date) from public, anon, authenticated, service_role;
grant execute on function public.salvar_despesa(uuid, jsonb, integer, numeric),
  public.registrar_pagamento_despesa(uuid, uuid, numeric, date, uuid),
  public.registrar_recebimento_conta_receber(uuid, numeric, date, uuid, uuid)
  to authenticated, service_role;
