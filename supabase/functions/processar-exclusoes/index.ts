// Carries out the deletions that fell due (called hourly by the job queue, with the service key only).
// An account loses its login, and its company-user row is anonymised; a company loses its storage objects,
// its users' logins and then its row, with everything under it. Each step may run again safely: a login
// or object already gone counts as removed, and the database marks a deletion done only once.
import { SupabaseClient } from "npm:@supabase/supabase-js@2";
import { isServiceCall, json, serviceClient } from "../_shared/exclusao.ts";

async function removerLogins(admin: SupabaseClient, logins: string[]) {
  for (const id of logins) {
    const { error } = await admin.auth.admin.deleteUser(id);
    if (error && error.status !== 404) throw new Error(`login ${id}: ${error.message}`);
  }
}

async function removerObjetos(admin: SupabaseClient, empresaId: string) {
  const { data, error } = await admin.rpc("objetos_da_empresa", { p_empresa_id: empresaId });
  if (error) throw new Error(error.message);
  const porBucket = new Map<string, string[]>();
  for (const o of (data ?? []) as { bucket_id: string; name: string }[]) {
    porBucket.set(o.bucket_id, [...(porBucket.get(o.bucket_id) ?? []), o.name]);
  }
  for (const [bucket, nomes] of porBucket) {
    for (let i = 0; i < nomes.length; i += 100) {
      const { error: e } = await admin.storage.from(bucket).remove(nomes.slice(i, i + 100));
      if (e) throw new Error(`${bucket}: ${e.message}`);
    }
  }
}

Deno.serve(async (req) => {
  if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
  if (!isServiceCall(req)) return json({ error: "Acesso negado." }, 403);

  const admin = serviceClient();
  const { data, error } = await admin.rpc("exclusoes_devidas", { p_limite: 20 });
  if (error) return json({ error: "Não foi possível ler as exclusões." }, 500);

  let processadas = 0;
  const falhas: string[] = [];
  for (const d of (data ?? []) as { id: string; exclusao_escopo: string; empresa_id: string; logins: string[] }[]) {
    try {
      if (d.exclusao_escopo === "EMPRESA") await removerObjetos(admin, d.empresa_id);
      await removerLogins(admin, d.logins ?? []);
      const fim = await admin.rpc(d.exclusao_escopo === "EMPRESA" ? "concluir_exclusao_empresa" : "concluir_exclusao_conta", {
        p_solicitacao_id: d.id,
      });
      if (fim.error) throw new Error(fim.error.message);
      if (fim.data === true) processadas++;
    } catch (e) {
      falhas.push(`${d.id}: ${e instanceof Error ? e.message : String(e)}`);
    }
  }
  if (falhas.length) console.error("processar-exclusoes:", falhas.join("; "));
  // A failure answers 500, so the queue tries again; what was done stays done.
  return json({ success: falhas.length === 0, processadas, falhas: falhas.length }, falhas.length ? 500 : 200);
});
