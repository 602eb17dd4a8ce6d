// Carries out the deletions that fell due (called hourly by the job queue, with the service key only).
// The database step comes first and decides everything under its locks: an account's data goes and its row is
// anonymised; a company goes with everything under it. Only after it committed are the logins and a closed
// company's storage files removed, from a queue the database step filled: a run that fails halfway leaves the
// rest queued, and the next run finishes it. A login or object already gone counts as removed.
import { SupabaseClient } from "npm:@supabase/supabase-js@2";
import { isServiceCall, json, serviceClient } from "../_shared/exclusao.ts";

async function removerLogin(admin: SupabaseClient, id: string) {
  const { error } = await admin.auth.admin.deleteUser(id);
  if (error && error.status !== 404) throw new Error(`login ${id}: ${error.message}`);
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
  for (const d of (data ?? []) as { id: string; exclusao_escopo: string }[]) {
    const fim = await admin.rpc(
      d.exclusao_escopo === "EMPRESA" ? "concluir_exclusao_empresa" : "concluir_exclusao_conta",
      {
        p_solicitacao_id: d.id,
      },
    );
    if (fim.error) falhas.push(`${d.id}: ${fim.error.message}`);
    else if (fim.data === true) processadas++;
  }

  // What committed deletions left to remove, these and earlier runs' alike.
  const remocoes = await admin.rpc("exclusao_remocoes_devidas", { p_limite: 500 });
  if (remocoes.error) {
    falhas.push(`remoções: ${remocoes.error.message}`);
  } else {
    for (const r of (remocoes.data ?? []) as { id: number; tipo: string; alvo: string }[]) {
      try {
        if (r.tipo === "ARQUIVOS") await removerObjetos(admin, r.alvo);
        else await removerLogin(admin, r.alvo);
        const feito = await admin.rpc("concluir_remocao", { p_id: r.id });
        if (feito.error) throw new Error(feito.error.message);
      } catch (e) {
        falhas.push(`${r.tipo} ${r.alvo}: ${e instanceof Error ? e.message : String(e)}`);
      }
    }
  }
  if (falhas.length) console.error("processar-exclusoes:", falhas.join("; "));
  // A failure answers 500, so the queue tries again; what was done stays done.
  return json({ success: falhas.length === 0, processadas, falhas: falhas.length }, falhas.length ? 500 : 200);
});
