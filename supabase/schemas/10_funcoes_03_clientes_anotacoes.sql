-- Funcoes de clientes anotacoes. Os corpos so sao conferidos quando chamados: as tabelas vem depois.
set check_function_bodies = false;

CREATE FUNCTION public.anotacoes_proteger() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path TO ''
    AS $$
begin
  if tg_op = 'UPDATE' then
    new.id := old.id;
    new.empresa_id := old.empresa_id;
    new.autor_id := old.autor_id;
    new.created_at := old.created_at;
  else
    new.created_at := now();
  end if;
  new.conteudo := coalesce(new.conteudo, '');
  new.updated_at := now();
  return new;
end
$$;
