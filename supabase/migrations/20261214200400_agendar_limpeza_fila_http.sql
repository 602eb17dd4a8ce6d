-- Daily at 06:17 UTC (03:17 in Brasília): finished edge-function calls older than 30 days are forgotten.
select cron.schedule('limpar-fila-http', '17 6 * * *', 'select jobs.limpar_fila_http()');
