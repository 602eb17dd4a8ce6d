-- The planner's cost estimates grow with every company's rows: with ten busy companies, a call filtered by
-- technician crossed the JIT threshold and spent some 200 ms compiling expressions for a read of about 100 ms.
-- These reads of one company's rows never gain from it.
alter function public.indicadores_empresa(uuid, date, date, uuid, uuid) set jit = off;
alter function public.indicadores_lucratividade(uuid, date, date, uuid, uuid) set jit = off;
