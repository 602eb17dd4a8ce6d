-- Every minute: queued edge-function calls leave through pg_net (hosted projects; a no-op locally).
select cron.schedule('enviar-fila-http', '* * * * *', 'select jobs.enviar_fila_http()');
