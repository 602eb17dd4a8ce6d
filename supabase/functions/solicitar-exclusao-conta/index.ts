// Schedules the signed-in caller's deletion seven days ahead: the company's closure for its administrator,
// the own account for anyone else. A pending deletion is answered again, never doubled. The confirmation goes
// to the outbox and to the e-mail relay; email_enviado is true only when the relay accepted it.
import { callerId, dbError, json, sendEmail, serviceClient } from "../_shared/exclusao.ts";

Deno.serve(async (req) => {
  if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
  const userId = await callerId(req);
  if (userId instanceof Response) return userId;

  const admin = serviceClient();
  const { data, error } = await admin.rpc("agendar_exclusao", { p_auth_user_id: userId });
  if (error || !data) return dbError(error, "Não foi possível solicitar a exclusão.");

  let enviado = data.email_enviado === true;
  if (data.email) {
    const envio = await sendEmail(data.email);
    const registro = await admin.rpc("registrar_envio_email", {
      p_email_id: data.email.id,
      p_enviado: envio.ok,
      p_erro: envio.error,
    });
    enviado = envio.ok && !registro.error;
  }
  return json({
    success: true,
    solicitacao_id: data.solicitacao_id,
    protocolo: data.protocolo,
    exclusao_escopo: data.exclusao_escopo,
    exclusao_agendada_em: data.exclusao_agendada_em,
    email_enviado: enviado,
  });
});
