// Records an access request (a new company, or a new user of an existing one). Called before anyone is
// signed in; the answer never says whether the e-mail is already known.
import { createClient } from "npm:@supabase/supabase-js@2";

// The caller's address as the gateway saw it (it replaces whatever the caller sent in this header).
const origem = (req: Request) => (req.headers.get("x-forwarded-for") ?? "").split(",")[0].trim();

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

Deno.serve(async (req) => {
  if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
  let body: Record<string, unknown>;
  try {
    body = await req.json();
  } catch {
    return json({ error: "Pedido inválido." }, 400);
  }
  if (!body || typeof body !== "object") return json({ error: "Pedido inválido." }, 400);

  const nome = text(body.nome);
  const empresa = text(body.empresa);
  const telefone = text(body.telefone);
  const email = text(body.email).toLowerCase();
  const canal = text(body.canal_senha);
  const tipo = text(body.tipo_solicitacao);

  if (!nome || nome.length > 200) return json({ error: "Informe seu nome." }, 400);
  if (!empresa || empresa.length > 200) return json({ error: "Informe a empresa." }, 400);
  if ((telefone.match(/[0-9]/g) ?? []).length < 10 || telefone.length > 40) {
    return json({ error: "Informe um telefone válido." }, 400);
  }
  if (!/^[^@\s]+@[^@\s]+$/.test(email) || email.length > 254) {
    return json({ error: "Informe um e-mail válido." }, 400);
  }
  if (canal !== "WHATSAPP" && canal !== "EMAIL") return json({ error: "Canal da senha inválido." }, 400);
  if (tipo !== "NOVA_EMPRESA" && tipo !== "EMPRESA_EXISTENTE") {
    return json({ error: "Tipo de solicitação inválido." }, 400);
  }

  const admin = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const { data, error } = await admin.rpc("registrar_solicitacao_acesso", {
    p_nome: nome,
    p_empresa: empresa,
    p_telefone: telefone,
    p_email: email,
    p_canal_senha: canal,
    p_tipo_solicitacao: tipo,
    p_origem: origem(req),
  });
  if (error) return json({ error: "Não foi possível registrar a solicitação agora." }, 500);
  if (data === "limite") {
    return json({ error: "Muitas solicitações em pouco tempo. Tente novamente mais tarde." }, 429);
  }
  return json({ success: true });
});
