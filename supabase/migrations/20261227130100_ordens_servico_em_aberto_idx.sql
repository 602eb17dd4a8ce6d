-- The stock figure's reservations are the lines of a company's open orders not yet taken from stock; those
-- orders were found by reading every order of the company (a third of them on a busy one). They are now read
-- from an index of their own, which also starts from the company however many others share the table.
create index ordens_servico_em_aberto_idx on public.ordens_servico (empresa_id) include (id)
  where status in ('ABERTA', 'EM_ANDAMENTO') and ativo and not estoque_baixado;
