// Cancels a scheduled deletion: the caller's own, or the company's closure for its administrator. Another
// user's request answers as not found.
import { callerId, dbError, json, serviceClient } from "../_shared/exclusao.ts";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

Deno.serve(async (req) => {
  if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
  const userId = await callerId(req);
  if (userId instanceof Response) return userId;
  let id = "";
  try {
    const body = await req.json();
    id = typeof body?.solicitacao_id === "string" ? body.solicitacao_id.trim() : "";
  } catch {
    return json({ error: "Pedido inválido." }, 400);
  }
  if (!UUID.test(id)) return json({ error: "Solicitação de exclusão não encontrada." }, 404);

  const { error } = await serviceClient().rpc("cancelar_exclusao", { p_auth_user_id: userId, p_solicitacao_id: id });
  if (error) return dbError(error, "Não foi possível cancelar a exclusão.");
  return json({ success: true });
});
