-- The working-days check, restated as one flat list of conditions: the same rule, written the way the
-- catalogue prints it, so that the readable schema in supabase/schemas builds exactly this constraint.
alter table public.agenda_configuracoes
  drop constraint agenda_configuracoes_dias_trabalho_check,
  add constraint agenda_configuracoes_dias_trabalho_check
    check (cardinality(dias_trabalho) >= 1 and cardinality(dias_trabalho) <= 7
           and dias_trabalho <@ '{1,2,3,4,5,6,7}'::integer[]
           and array_position(dias_trabalho, null::integer) is null);
