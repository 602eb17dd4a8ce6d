-- Whether a signature object has no row yet, for the clean-up of a failed insert. A path outside the caller's
-- company answers as one nobody ever stored, so the answer tells nothing about another company's documents.
create or replace function public.assinatura_sem_registro(p_caminho text) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  v_empresa uuid := public.current_empresa_id();
begin
  if v_empresa is null or split_part(p_caminho, '/', 1) <> v_empresa::text then
    return true;
  end if;
  return not exists (select 1 from public.documento_assinaturas a where a.assinatura_path = p_caminho);
end
$$;
