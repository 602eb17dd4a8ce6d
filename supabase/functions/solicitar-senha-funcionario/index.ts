// An employee who forgot the password asks the company administrator for a new one. Called before
// anyone is signed in; the answer is the same whether or not the e-mail belongs to someone.
import { createClient } from "npm:@supabase/supabase-js@2";

// The caller's address as the gateway saw it (it replaces whatever the caller sent in this header).
const origem = (req: Request) => (req.headers.get("x-forwarded-for") ?? "").split(",")[0].trim();

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });

Deno.serve(async (req) => {
  if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
  let email = "";
  try {
    const body = await req.json();
    email = typeof body?.email === "string" ? body.email.trim().toLowerCase() : "";
  } catch {
    return json({ error: "Pedido inválido." }, 400);
  }
  if (!/^[^@\s]+@[^@\s]+$/.test(email) || email.length > 254) {
    return json({ error: "Informe um e-mail válido." }, 400);
  }

  const admin = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const { data, error } = await admin.rpc("registrar_solicitacao_senha", { p_email: email, p_origem: origem(req) });
  if (error) return json({ error: "Não foi possível enviar a solicitação agora." }, 500);
  if (data === "limite") {
    return json({ error: "Muitas solicitações em pouco tempo. Tente novamente mais tarde." }, 429);
  }
  return json({ success: true });
});
