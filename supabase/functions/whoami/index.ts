// Answers who the caller is, as the auth service verifies the token: proves the functions path end to end.
import { createClient } from "npm:@supabase/supabase-js@2";
import { json, usuarioDaSessao } from "../_shared/sessao.ts";

Deno.serve(async (req) => {
  const authorization = req.headers.get("Authorization") ?? "";
  const token = authorization.replace(/^Bearer\s+/i, "").trim();
  if (!token) return json({ error: "Sessão ausente: faça login novamente." }, 401);

  const supabase = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_ANON_KEY")!, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const user = await usuarioDaSessao(supabase, token);
  if (user instanceof Response) return user;

  return json({ id: user.id, email: user.email ?? null, role: user.role ?? null });
});
