-- The date helpers of contracts and work orders are plain immutable expressions: without a fixed search_path
-- (every name in them is qualified, and none is security definer) the planner inlines them into the statements
-- that call them, instead of a function call with its own settings for every date of every contract.
create or replace function public.os_adicionar_meses(p_data date, p_meses integer) returns date
language sql immutable as $$
  select (p_data + make_interval(months => p_meses))::date
$$;

create or replace function public.contratos_meses(p_periodicidade text) returns integer
language sql immutable as $$
  select case p_periodicidade when 'MENSAL' then 1 when 'BIMESTRAL' then 2 when 'TRIMESTRAL' then 3
                              when 'SEMESTRAL' then 6 when 'ANUAL' then 12 end
$$;

create or replace function public.contratos_data_serie(p_base date, p_periodicidade text, p_n integer) returns date
language sql immutable as $$
  select case p_periodicidade when 'SEMANAL' then p_base + 7 * p_n when 'QUINZENAL' then p_base + 14 * p_n
              else public.os_adicionar_meses(p_base, p_n * public.contratos_meses(p_periodicidade)) end
$$;

create or replace function public.contratos_passo_antes(p_base date, p_periodicidade text, p_data date) returns integer
language sql immutable as $$
  select greatest(0, case p_periodicidade
    when 'SEMANAL' then (p_data - p_base) / 7 - 1
    when 'QUINZENAL' then (p_data - p_base) / 14 - 1
    else ((extract(year from p_data)::integer - extract(year from p_base)::integer) * 12
          + extract(month from p_data)::integer - extract(month from p_base)::integer)
         / public.contratos_meses(p_periodicidade) - 1 end)
$$;
