-- The quotes screen reads every line of its company in order; without this index that read scanned the lines of
-- every company and sorted them on disk.
create index orcamento_itens_empresa_ordem_idx on public.orcamento_itens (empresa_id, ordem);
