-- Hourly at minute 23: pending receivables past their due date (the company's day) become "VENCIDO".
select cron.schedule('marcar-contas-vencidas', '23 * * * *', 'select jobs.marcar_contas_vencidas()');
