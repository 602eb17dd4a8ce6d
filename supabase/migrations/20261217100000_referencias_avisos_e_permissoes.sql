-- The last references to a company user checked like the others: a notice goes only to a user of its own
-- company (and is read only inside it), and permission keys written for a signed-in caller name only a user of
-- the caller's company.

create trigger notificacoes_usuarios_referencias_mesma_empresa before insert or update
  on public.notificacoes_usuarios
  for each row execute function public.referencias_mesma_empresa('destinatario_id', 'empresa_usuarios');

-- A user reads and marks the own notices of the own company only: a notice of another company naming the user
-- (which the check above no longer lets anyone write) stays hidden as well.
drop policy notificacoes_usuarios_select on public.notificacoes_usuarios;
drop policy notificacoes_usuarios_update on public.notificacoes_usuarios;
create policy notificacoes_usuarios_select on public.notificacoes_usuarios for select to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and destinatario_id = (select public.current_empresa_usuario_id()));
create policy notificacoes_usuarios_update on public.notificacoes_usuarios for update to authenticated
  using (empresa_id = (select public.current_empresa_id())
         and destinatario_id = (select public.current_empresa_usuario_id()))
  with check (empresa_id = (select public.current_empresa_id())
              and destinatario_id = (select public.current_empresa_usuario_id()));

-- A key row has no company of its own: it is its user's. Through the API the policies already compare that
-- company with the caller's (and answer an unknown user the same way); a function that writes keys for a
-- signed-in caller is held to the caller's company here, with the answer an unknown user gets.
create function public.permissoes_usuario_mesma_empresa() returns trigger
language plpgsql set search_path = '' as $$
begin
  if current_user in ('anon', 'authenticated') or auth.uid() is null or public.is_plataforma() then
    return new;
  end if;
  if tg_op = 'UPDATE' and new.empresa_usuario_id is not distinct from old.empresa_usuario_id then
    return new;
  end if;
  if not public.referencia_da_empresa('empresa_usuarios', new.empresa_usuario_id, public.current_empresa_id()) then
    raise exception 'Registro relacionado nao encontrado.' using errcode = '23503',
      detail = 'empresa_usuario_permissoes.empresa_usuario_id';
  end if;
  return new;
end
$$;
revoke all on function public.permissoes_usuario_mesma_empresa() from public, anon, authenticated, service_role;

create trigger empresa_usuario_permissoes_mesma_empresa before insert or update
  on public.empresa_usuario_permissoes
  for each row execute function public.permissoes_usuario_mesma_empresa();

-- Quotes are written by the server's functions, which check their references first; the rows hold to it too.
create trigger orcamentos_referencias_mesma_empresa before insert or update on public.orcamentos
  for each row execute function public.referencias_mesma_empresa(
    'cliente_id', 'clientes', 'forma_pagamento_id', 'formas_pagamento', 'ordem_servico_id', 'ordens_servico');
create trigger orcamento_itens_referencias_mesma_empresa before insert or update on public.orcamento_itens
  for each row execute function public.referencias_mesma_empresa('orcamento_id', 'orcamentos');
