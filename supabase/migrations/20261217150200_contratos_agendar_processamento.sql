-- Hourly at minute 10 (UTC): the recurring contracts of each company, once per local day, so the first run
-- after the company's midnight makes the day's charges, visits and alerts.
select cron.schedule('processar-contratos', '10 * * * *', 'select jobs.processar_contratos()');
