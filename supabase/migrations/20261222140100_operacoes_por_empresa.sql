-- An operation id is unique within its company, as every other one is: another company's sale, payment or
-- receipt with the same id was refused with a key conflict that named the id.
alter table public.vendas_balcao drop constraint vendas_balcao_operacao_id_key;
alter table public.vendas_balcao add constraint vendas_balcao_empresa_operacao_key unique (empresa_id, operacao_id);
alter table public.despesa_pagamentos drop constraint despesa_pagamentos_operacao_id_key;
alter table public.despesa_pagamentos
  add constraint despesa_pagamentos_empresa_operacao_key unique (empresa_id, operacao_id);
alter table public.conta_receber_recebimentos drop constraint conta_receber_recebimentos_operacao_id_key;
alter table public.conta_receber_recebimentos
  add constraint conta_receber_recebimentos_empresa_operacao_key unique (empresa_id, operacao_id);
