// The caller's session as the auth service sees it. Only the auth service's own refusal makes a session
// invalid: a call to it that could not be made (connection refused or reset, the server busy or failing) says
// nothing of the session, and the caller hears that the server is unavailable, not that their session expired.
import type { SupabaseClient, User } from "npm:@supabase/supabase-js@2";

export const SESSAO_INVALIDA = "Sessão inválida ou expirada: faça login novamente.";
export const SERVIDOR_INDISPONIVEL = "O servidor está indisponível no momento. Tente novamente em instantes.";

export const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });

// A failure that is the server's, not the caller's: no answer (status 0), a time-out, too many calls, any 5xx.
function falhaDoServidor(status: number | undefined): boolean {
  const s = status ?? 0;
  return s === 0 || s === 408 || s === 429 || s >= 500;
}

// The token's user, or the answer to send back: 401 for a session the auth service refused, 503 when it could
// not be asked.
export async function usuarioDaSessao(client: SupabaseClient, token: string): Promise<User | Response> {
  const { data, error } = await client.auth.getUser(token);
  if (error && falhaDoServidor(error.status)) return json({ error: SERVIDOR_INDISPONIVEL }, 503);
  if (error || !data?.user) return json({ error: SESSAO_INVALIDA }, 401);
  return data.user;
}
