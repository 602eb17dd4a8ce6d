-- The yearly sums' years come from checked dates, as the months do; the check is only paid for one that is not.
create trigger indicadores_itens_ano_0_valores_validos before insert or update on public.indicadores_itens_ano
    for each row when (new.ano not between date '2000-01-01' and date '2100-12-31')
    execute function public.valores_validos('ano');
