-- Customers: a name is required by every screen that writes one; the table refuses a blank one too, so no
-- writer (the agenda's and the quotes' quick creation, an edge function) can store a customer without it.
-- `uf` stays free: a state picked from an address suggestion may be longer than two letters.
-- No object is created here, so the grants of clientes stand as given.

alter table public.clientes
  add constraint clientes_nome_preenchido check (nome ~ '[^[:space:]]');
