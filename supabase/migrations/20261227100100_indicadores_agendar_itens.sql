-- Every minute: the indicators' queued changes of items folded into their monthly sums.
select cron.schedule('consolidar-indicadores-itens', '* * * * *', 'select jobs.indicadores_consolidar_itens()');
