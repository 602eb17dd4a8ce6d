-- A product whose internal code is cleared on an edit gets the company's next number too: numbered only on
-- insert, it was stored without a code and could no longer be found by code in the sale and stock searches.
drop trigger produtos_codigo_interno on public.produtos;
create trigger produtos_codigo_interno before insert or update of codigo_interno on public.produtos
  for each row execute function public.produtos_codigo_interno();
