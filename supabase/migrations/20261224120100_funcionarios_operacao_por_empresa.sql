-- An employee's creation is unique by operation within its company, as the other operations are: another
-- company's request with the same id is a creation of its own, and the key conflict no longer tells it exists.
alter table public.empresa_usuarios drop constraint empresa_usuarios_operacao_id_key;
alter table public.empresa_usuarios
  add constraint empresa_usuarios_empresa_operacao_key unique (empresa_id, operacao_id);
