-- The ledger's refresh by source id alone looked the source up in every table. Since every trigger names
-- its table, nothing calls it any more (no function, trigger, job, edge function or the application).

drop function public.lancamentos_atualizar_origem(uuid, uuid);
