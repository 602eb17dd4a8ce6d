-- A stock movement names a product of its own company. One key on both columns now says so, checked by the
-- database as each row is written, where the product's own key and a trigger comparing the two companies each
-- read the product again for every movement a sale writes while it holds its products. The key also refuses
-- handing a product with movements to another company, which left those movements pointing across companies.
alter table public.produtos add constraint produtos_empresa_id_id_key unique (empresa_id, id);

alter table public.estoque_movimentos
  add constraint estoque_movimentos_empresa_id_produto_id_fkey foreign key (empresa_id, produto_id)
    references public.produtos (empresa_id, id) on delete cascade;
alter table public.estoque_movimentos drop constraint estoque_movimentos_produto_id_fkey;
-- The product's company exists, so the movement's does: its own key to the companies only read them again. A
-- company's deletion still takes its movements, with its products.
alter table public.estoque_movimentos drop constraint estoque_movimentos_empresa_id_fkey;

drop trigger estoque_movimentos_mesma_empresa on public.estoque_movimentos;
drop trigger estoque_movimentos_mesma_empresa_alterada on public.estoque_movimentos;
drop function public.estoque_movimentos_mesma_empresa();
