-- The bench's step times are instants, as its intake time already is: the screen wrote the computer's wall clock
-- without a zone, so a computer set to another zone than the company's moved every step. What is stored was
-- written on a computer set to the company's zone, the only reading it has.
alter table public.ordens_servico_bancada
  alter column data_sem_conserto type timestamp with time zone
    using data_sem_conserto at time zone public.fuso_horario_local(),
  alter column data_orcamento_enviado type timestamp with time zone
    using data_orcamento_enviado at time zone public.fuso_horario_local(),
  alter column data_resposta_cliente type timestamp with time zone
    using data_resposta_cliente at time zone public.fuso_horario_local(),
  alter column data_avisado_pronto type timestamp with time zone
    using data_avisado_pronto at time zone public.fuso_horario_local(),
  alter column data_devolvido type timestamp with time zone
    using data_devolvido at time zone public.fuso_horario_local();
