// What the team functions share: JSON answers, the service client and the check that the caller is an
// active administrator of a company. Passwords never reach a log.
import { createClient, SupabaseClient } from "npm:@supabase/supabase-js@2";
import { json, usuarioDaSessao } from "./sessao.ts";

export { json };

export const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

export const isUuid = (v: string) => /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(v);

export const serviceClient = (): SupabaseClient =>
  createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!, {
    auth: { persistSession: false, autoRefreshToken: false },
  });

export type Administrador = { authUserId: string; empresaId: string };

// The caller's session must belong to an active administrator who may act for the company (not blocked, past
// the first-access password change). Anything else is an answer to send back.
export async function administradorChamador(
  req: Request,
  admin: SupabaseClient,
): Promise<Administrador | Response> {
  const token = (req.headers.get("Authorization") ?? "").replace(/^Bearer\s+/i, "").trim();
  if (!token) return json({ error: "Sessão ausente: faça login novamente." }, 401);
  const user = await usuarioDaSessao(admin, token);
  if (user instanceof Response) return user;
  const { data: eu, error: erroEu } = await admin
    .from("empresa_usuarios")
    .select("empresa_id, perfil, status, ativo, deve_alterar_senha")
    .eq("auth_user_id", user.id)
    .maybeSingle();
  if (erroEu) return json({ error: "Não foi possível verificar o seu acesso agora." }, 500);
  const status = String(eu?.status ?? "").toUpperCase();
  if (
    !eu || String(eu.perfil ?? "").toUpperCase() !== "ADMIN" || eu.ativo !== true ||
    status === "BLOQUEADO" || status === "INATIVO" || eu.deve_alterar_senha === true
  ) {
    return json({ error: "Somente o administrador da empresa pode fazer isso." }, 403);
  }
  return { authUserId: user.id, empresaId: String(eu.empresa_id) };
}

export async function lerCorpo(req: Request): Promise<Record<string, unknown> | Response> {
  if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
  try {
    const body = await req.json();
    if (body && typeof body === "object" && !Array.isArray(body)) return body as Record<string, unknown>;
  } catch {
    // falls through
  }
  return json({ error: "Pedido inválido." }, 400);
}
