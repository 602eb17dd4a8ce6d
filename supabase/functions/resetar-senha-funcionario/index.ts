// Sets a new password on the login of an employee of the caller's company; the employee must change it at
// the next sign-in. Another company's employee is answered as not found.
import { administradorChamador, isUuid, json, lerCorpo, serviceClient, text } from "../_shared/equipe.ts";

Deno.serve(async (req) => {
  const body = await lerCorpo(req);
  if (body instanceof Response) return body;
  const admin = serviceClient();
  const chamador = await administradorChamador(req, admin);
  if (chamador instanceof Response) return chamador;

  const id = text(body.funcionario_id).toLowerCase();
  const senha = text(body.nova_senha);
  if (senha.length < 6) return json({ error: "A senha deve ter pelo menos 6 caracteres" }, 400);
  if (senha.length > 72) return json({ error: "A senha deve ter no máximo 72 caracteres." }, 400);

  const naoEncontrado = json({ error: "Funcionário não encontrado." }, 404);
  if (!isUuid(id)) return naoEncontrado;
  const { data: alvo, error } = await admin
    .from("empresa_usuarios")
    .select("id, empresa_id, auth_user_id")
    .eq("id", id)
    .maybeSingle();
  if (error) return json({ error: "Não foi possível redefinir a senha agora." }, 500);
  if (!alvo || alvo.empresa_id !== chamador.empresaId) return naoEncontrado;
  if (alvo.auth_user_id === chamador.authUserId) {
    return json({ error: "Para trocar a sua própria senha, use Alterar senha." }, 400);
  }
  if (!alvo.auth_user_id) return json({ error: "Este funcionário não tem login." }, 400);

  const { error: erroSenha } = await admin.auth.admin.updateUserById(alvo.auth_user_id, { password: senha });
  if (erroSenha) return json({ error: "Não foi possível redefinir a senha agora." }, 500);
  const { error: erroFlag } = await admin.rpc("marcar_troca_senha_obrigatoria", { p_empresa_usuario_id: alvo.id });
  if (erroFlag) return json({ error: "Senha alterada, mas não foi possível exigir a troca no próximo acesso." }, 500);
  return json({ success: true });
});
