-- Hourly at minute 7 (UTC): deletions that fell due are carried out by processar-exclusoes.
select cron.schedule('processar-exclusoes', '7 * * * *', 'select jobs.processar_exclusoes()');
