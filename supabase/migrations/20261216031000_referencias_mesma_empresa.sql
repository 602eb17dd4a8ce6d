-- A company's rows point only at rows of the same company. The check reads past the caller's row security (it
-- must not depend on which rows the caller may see) and answers another company's id exactly like an id that
-- exists nowhere, so it tells nothing about other companies. The arguments are pairs: column, table it names.
create function public.referencia_da_empresa(p_tabela text, p_id uuid, p_empresa uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  v_existe boolean;
begin
  -- Callable by the API roles (the trigger runs as them): a signed-in user asks only about the own company.
  if auth.uid() is not null and p_empresa is distinct from public.current_empresa_id()
     and not public.is_plataforma() then
    return false;
  end if;
  execute format('select exists (select 1 from public.%I r where r.id = $1 and r.empresa_id = $2)', p_tabela)
    into v_existe using p_id, p_empresa;
  return v_existe;
end
$$;
revoke all on function public.referencia_da_empresa(text, uuid, uuid) from public, anon, authenticated, service_role;

-- Runs as the caller, so a row of another company is still the policy's to refuse (with its own answer).
create function public.referencias_mesma_empresa() returns trigger
language plpgsql set search_path = '' as $$
declare
  v_novo jsonb := to_jsonb(new);
  v_antigo jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
  v_empresa uuid := (v_novo ->> 'empresa_id')::uuid;
  v_coluna text;
  v_id text;
begin
  if current_user in ('anon', 'authenticated') and v_empresa is distinct from public.current_empresa_id()
     and not public.is_plataforma() then
    return new;
  end if;
  for i in 0 .. tg_nargs / 2 - 1 loop
    v_coluna := tg_argv[2 * i];
    v_id := v_novo ->> v_coluna;
    continue when v_id is null or v_id is not distinct from v_antigo ->> v_coluna;
    if not public.referencia_da_empresa(tg_argv[2 * i + 1], v_id::uuid, v_empresa) then
      raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
        detail = format('%s.%s', tg_table_name, v_coluna);
    end if;
  end loop;
  return new;
end
$$;
revoke all on function public.referencias_mesma_empresa() from public, anon, authenticated, service_role;
-- The trigger runs as the writing role and asks the helper.
grant execute on function public.referencia_da_empresa(text, uuid, uuid) to authenticated, service_role;

create trigger produtos_referencias_mesma_empresa before insert or update on public.produtos
  for each row execute function public.referencias_mesma_empresa('duplicado_de_id', 'produtos');
create trigger servicos_referencias_mesma_empresa before insert or update on public.servicos
  for each row execute function public.referencias_mesma_empresa('duplicado_de_id', 'servicos');
create trigger estoque_movimentos_referencias_mesma_empresa before insert or update on public.estoque_movimentos
  for each row execute function public.referencias_mesma_empresa('produto_id', 'produtos');
create trigger ordens_servico_referencias_mesma_empresa before insert or update on public.ordens_servico
  for each row execute function public.referencias_mesma_empresa(
    'cliente_id', 'clientes', 'tecnico_id', 'empresa_usuarios', 'agendamento_id', 'agendamentos',
    'forma_pagamento_id', 'formas_pagamento', 'conta_id', 'contas', 'duplicado_de_id', 'ordens_servico');
create trigger ordem_servico_servicos_referencias_mesma_empresa before insert or update
  on public.ordem_servico_servicos
  for each row execute function public.referencias_mesma_empresa(
    'ordem_servico_id', 'ordens_servico', 'servico_id', 'servicos');
create trigger ordem_servico_produtos_referencias_mesma_empresa before insert or update
  on public.ordem_servico_produtos
  for each row execute function public.referencias_mesma_empresa(
    'ordem_servico_id', 'ordens_servico', 'produto_id', 'produtos');
create trigger contas_receber_referencias_mesma_empresa before insert or update on public.contas_receber
  for each row execute function public.referencias_mesma_empresa(
    'cliente_id', 'clientes', 'conta_id', 'contas', 'ordem_servico_id', 'ordens_servico');
create trigger documento_assinaturas_referencias_mesma_empresa before insert or update
  on public.documento_assinaturas
  for each row execute function public.referencias_mesma_empresa('coletado_por', 'empresa_usuarios');
create trigger anotacoes_referencias_mesma_empresa before insert or update on public.anotacoes
  for each row execute function public.referencias_mesma_empresa('autor_id', 'empresa_usuarios');
create trigger solicitacoes_titulares_referencias_mesma_empresa before insert or update
  on public.solicitacoes_titulares
  for each row execute function public.referencias_mesma_empresa('solicitante_empresa_usuario_id', 'empresa_usuarios');
create trigger solicitacoes_senha_referencias_mesma_empresa before insert or update
  on public.solicitacoes_senha_funcionario
  for each row execute function public.referencias_mesma_empresa('empresa_usuario_id', 'empresa_usuarios');
