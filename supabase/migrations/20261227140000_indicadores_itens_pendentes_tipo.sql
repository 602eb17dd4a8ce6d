-- A queued change the fold cannot write into the sums (a type they refuse) would stop the fold for every company:
-- the queue refuses it when it is written, as the sums do.
alter table public.indicadores_itens_pendentes
  add constraint indicadores_itens_pendentes_tipo_check check (tipo in ('PRODUTO', 'SERVICO'));
