-- Linhas de que o sistema precisa: buckets, tarefas agendadas, documentos legais vigentes.

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
  values ('assinaturas-documentos', 'assinaturas-documentos', 'f', 2097152, '{image/png}')
  on conflict (id) do update set public = excluded.public, file_size_limit = excluded.file_size_limit,
    allowed_mime_types = excluded.allowed_mime_types;
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
  values ('fotos-operacao', 'fotos-operacao', 'f', 10485760, '{image/jpeg,image/png,image/webp}')
  on conflict (id) do update set public = excluded.public, file_size_limit = excluded.file_size_limit,
    allowed_mime_types = excluded.allowed_mime_types;
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
  values ('logos-empresas', 'logos-empresas', 't', 5242880, '{image/png,image/jpeg,image/webp}')
  on conflict (id) do update set public = excluded.public, file_size_limit = excluded.file_size_limit,
    allowed_mime_types = excluded.allowed_mime_types;
select cron.schedule('consolidar-indicadores-itens', '* * * * *', 'select jobs.indicadores_consolidar_itens()');
select cron.schedule('enviar-fila-http', '* * * * *', 'select jobs.enviar_fila_http()');
select cron.schedule('limpar-fila-http', '17 6 * * *', 'select jobs.limpar_fila_http()');
select cron.schedule('marcar-contas-vencidas', '23 * * * *', 'select jobs.marcar_contas_vencidas()');
select cron.schedule('processar-contratos', '10 * * * *', 'select jobs.processar_contratos()');
select cron.schedule('processar-exclusoes', '7 * * * *', 'select jobs.processar_exclusoes()');
insert into public.documentos_legais (tipo, titulo, conteudo, versao, vigente) values ('POLITICA_PRIVACIDADE', 'Política de Privacidade', '# Política de Privacidade do Morvek

**Versão 1** — vigente a partir de 15 de dezembro de 2026.

Esta Política explica como o Morvek trata dados pessoais, em conformidade com a Lei Geral de Proteção de Dados Pessoais (Lei nº 13.709/2018, LGPD).

## 1. Papéis de cada um

- A empresa cliente é a **controladora** dos dados que cadastra sobre seus clientes, funcionários e atendimentos.
- A Calvetra, que opera o Morvek, é a **operadora** desses dados e trata-os apenas para prestar o serviço.
- Para os dados de cadastro e de acesso dos próprios usuários, a Calvetra atua como controladora.

## 2. Dados que tratamos

- Dados de acesso: nome, e-mail, telefone, cargo, perfil e registros de entrada no aplicativo.
- Dados cadastrados pela empresa cliente: clientes, endereços, contatos, documentos, agendamentos, ordens de serviço, orçamentos, contratos, fotos e assinaturas.
- Dados técnicos: versão do aplicativo, data e hora das operações e informações necessárias para a sincronização sem conexão.
- Aceites dos documentos legais e solicitações feitas na Central de Privacidade.

## 3. Para que usamos os dados

- Prestar o serviço contratado e manter o aplicativo funcionando.
- Autenticar os usuários e proteger as contas contra uso indevido.
- Enviar avisos sobre a conta, como senhas temporárias e confirmações de exclusão.
- Cumprir obrigações legais e atender às solicitações dos titulares.

Não vendemos dados pessoais e não os usamos para publicidade.

## 4. Bases legais

Tratamos os dados para a execução do contrato com a empresa cliente, para o cumprimento de obrigações legais, para o exercício regular de direitos e, quando aplicável, com base no legítimo interesse de manter o serviço seguro.

## 5. Compartilhamento

- Provedores de infraestrutura que hospedam o banco de dados e os arquivos, sob contrato e com dever de sigilo.
- Serviços de envio de e-mail e de mensagens, apenas com os dados necessários para a entrega.
- Autoridades públicas, quando a lei exigir.

## 6. Armazenamento e segurança

- Os dados ficam em servidores com acesso restrito, conexão criptografada e cópias de segurança.
- Cada empresa cliente só acessa os próprios dados; dentro da empresa, cada usuário só acessa os módulos liberados pelo administrador.
- Os dados guardados no aparelho para uso sem conexão ficam criptografados.

## 7. Por quanto tempo guardamos

Os dados são mantidos enquanto a empresa cliente usar o serviço. Após o encerramento da empresa, os dados e arquivos são excluídos, salvo o que a lei obrigar a guardar. Na exclusão de uma conta de funcionário, o login e os dados pessoais são removidos e o histórico operacional é preservado sem identificar a pessoa.

## 8. Seus direitos

Como titular, você pode pedir:

- confirmação e acesso aos seus dados;
- correção de dados incompletos ou desatualizados;
- portabilidade dos dados;
- anonimização, bloqueio ou eliminação de dados desnecessários;
- exclusão dos dados e da conta;
- revogação do consentimento, quando ele for a base do tratamento.

Faça o pedido na Central de Privacidade do aplicativo. Cada pedido recebe um protocolo, e o administrador da empresa acompanha e responde. Quando o pedido tratar de dados que a empresa cliente controla, ela decide sobre ele; nós apoiamos o atendimento.

## 9. Canal de privacidade

Encarregado pelo tratamento de dados pessoais: privacidade@morvek.com.br ou WhatsApp +55 11 93000-0000.

## 10. Alterações desta Política

Quando esta Política mudar, publicaremos uma nova versão, que aparecerá na Central de Privacidade com aceite pendente.
', 1, 't');
insert into public.documentos_legais (tipo, titulo, conteudo, versao, vigente) values ('TERMOS_USO', 'Termos de Uso', '# Termos de Uso do Morvek

**Versão 1** — vigente a partir de 15 de dezembro de 2026.

Estes Termos de Uso regulam o uso do aplicativo Morvek, sistema de gestão para empresas de instalação e de serviços técnicos. Ao solicitar acesso, entrar no aplicativo ou usá-lo, você declara que leu e aceita estes Termos e a Política de Privacidade.

## 1. Quem somos

O Morvek é fornecido pela Calvetra, responsável pela operação do serviço. Neste documento, "nós" se refere à Calvetra; "empresa cliente" é a empresa que contrata o Morvek; "usuário" é cada pessoa com login no aplicativo, seja o administrador da empresa cliente ou um funcionário cadastrado por ele.

## 2. O que o aplicativo oferece

- Cadastro de clientes, funcionários, serviços, produtos e estoque da empresa cliente.
- Agenda de visitas, ordens de serviço, orçamentos, contratos e seus documentos.
- Controle financeiro, anotações da equipe e central de privacidade.
- Funcionamento sem conexão para parte das telas, com envio dos dados quando a conexão voltar.

As funções disponíveis podem mudar com as atualizações. Avisaremos no aplicativo quando uma mudança afetar o uso de forma relevante.

## 3. Cadastro e acesso

- O pedido de acesso é analisado antes da liberação. A senha inicial é temporária e deve ser trocada no primeiro acesso.
- O administrador da empresa cliente cadastra os funcionários e decide as permissões de cada um.
- Cada login é pessoal e intransferível. Não compartilhe sua senha; avise o administrador se suspeitar de uso indevido.
- Podemos bloquear um acesso usado em desacordo com estes Termos ou com a lei.

## 4. Responsabilidades da empresa cliente

- Manter corretos os dados que cadastra e ter base legal para tratar os dados pessoais de seus clientes e funcionários.
- Definir quem pode acessar cada módulo e revogar o acesso de quem deixar a empresa.
- Usar o aplicativo apenas para fins lícitos e ligados à sua atividade.
- Guardar cópia dos documentos e relatórios de que precisar por obrigação legal ou contábil.

## 5. Nossas responsabilidades

- Manter o serviço disponível, com cópias de segurança e medidas de proteção adequadas.
- Tratar os dados da empresa cliente apenas para prestar o serviço, conforme a Política de Privacidade.
- Atender às solicitações de titulares de dados e às instruções da empresa cliente nos prazos da lei.

Não respondemos por decisões tomadas com base em dados incorretos cadastrados pelos usuários, nem por falhas causadas por terceiros fora do nosso controle, como provedores de internet ou de energia.

## 6. Dados e propriedade

Os dados cadastrados pertencem à empresa cliente. O aplicativo, sua marca, seu código e seus modelos de documentos pertencem à Calvetra. O uso do aplicativo não transfere nenhum direito sobre eles.

## 7. Encerramento

- Um funcionário pode pedir a exclusão da própria conta na Central de Privacidade; o histórico operacional da empresa é preservado sem identificá-lo.
- O administrador pode pedir o encerramento da empresa na Central de Privacidade. Após 7 dias, a empresa, seus usuários, documentos e arquivos são excluídos.
- Durante os 7 dias, o pedido pode ser cancelado na própria Central de Privacidade.

## 8. Alterações destes Termos

Quando estes Termos mudarem, publicaremos uma nova versão, que aparecerá na Central de Privacidade com aceite pendente. O uso do aplicativo após a publicação depende do aceite da nova versão.

## 9. Contato e foro

Dúvidas sobre estes Termos: privacidade@morvek.com.br ou WhatsApp +55 11 93000-0000.

Fica eleito o foro do domicílio da empresa cliente para resolver questões ligadas a estes Termos, nos termos da legislação brasileira.
', 1, 't');
