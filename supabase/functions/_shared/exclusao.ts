// Pieces shared by the account-deletion functions: answers, the service client, the verified caller and the
// e-mail relay.
import { createClient, SupabaseClient } from "npm:@supabase/supabase-js@2";
import { json, SESSAO_INVALIDA, usuarioDaSessao } from "./sessao.ts";

export { json };

export function serviceClient(): SupabaseClient {
  return createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
}

function bearer(req: Request): string {
  return (req.headers.get("Authorization") ?? "").replace(/^Bearer\s+/i, "").trim();
}

// The signed-in caller's login id, as the auth service verifies the token; else the answer to send back.
export async function callerId(req: Request): Promise<string | Response> {
  const token = bearer(req);
  if (!token) return json({ error: SESSAO_INVALIDA }, 401);
  const anon = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_ANON_KEY")!, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const user = await usuarioDaSessao(anon, token);
  return user instanceof Response ? user : user.id;
}

// True only for a call made with the service key itself.
export function isServiceCall(req: Request): boolean {
  const key = Deno.env.get("SUPABASE_SERVICE_ROLE_KEY") ?? "";
  const token = bearer(req);
  if (!key || token.length !== key.length) return false;
  let diff = 0;
  for (let i = 0; i < key.length; i++) diff |= key.charCodeAt(i) ^ token.charCodeAt(i);
  return diff === 0;
}

// Messages the database raises for the caller (P0001/P0002) pass through; anything else is a fixed sentence.
export function dbError(error: { code?: string; message?: string } | null, fallback: string) {
  if (error && (error.code === "P0001" || error.code === "P0002") && error.message) {
    return json({ error: error.message }, error.code === "P0002" ? 404 : 409);
  }
  return json({ error: fallback }, 500);
}

export interface Email {
  id: string;
  to: string;
  subject: string;
  text: string;
}

// Hands one message to the relay set by EMAIL_API_URL/EMAIL_API_KEY; true only when the relay accepted it.
export async function sendEmail(email: Email): Promise<{ ok: boolean; error: string | null }> {
  const url = Deno.env.get("EMAIL_API_URL") ?? "";
  const key = Deno.env.get("EMAIL_API_KEY") ?? "";
  if (!url || !key) return { ok: false, error: "relay de e-mail não configurado" };
  const from = Deno.env.get("EMAIL_REMETENTE") || "Morvek <nao-responda@morvek.com.br>";
  try {
    const answer = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${key}` },
      body: JSON.stringify({ from, to: email.to, subject: email.subject, text: email.text }),
      signal: AbortSignal.timeout(15000),
    });
    await answer.body?.cancel();
    return answer.ok ? { ok: true, error: null } : { ok: false, error: `relay respondeu ${answer.status}` };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
