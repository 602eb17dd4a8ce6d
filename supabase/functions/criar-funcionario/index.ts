// Creates an employee of the caller's company: the login (with the initial password, to be changed at the
// first sign-in) and its company-user row together. A row that cannot be stored takes its login away again.
// The form's operation id is kept on the row, so a retried request answers the row the first one made; the id
// belongs to the caller's company, so another company's same id is simply a new creation.
import { administradorChamador, isUuid, json, lerCorpo, serviceClient, text } from "../_shared/equipe.ts";

const CARGOS = ["Financeiro", "Admin", "Técnico", "Vendedor"];
const STATUS = ["ATIVO", "PENDENTE", "BLOQUEADO", "INATIVO"];
const RESERVADAS = ["#188038", "#D93025", "#FB8C00", "#4CAF50", "#F44336", "#FFA000"];

// "#" and six upper-case digits; an empty value is the default blue; null when it is not a colour.
function corAgenda(v: string): string | null {
  if (!v) return "#1A73E8";
  const m = /^#?([0-9a-fA-F]{6})$/.exec(v);
  return m ? "#" + m[1].toUpperCase() : null;
}

Deno.serve(async (req) => {
  const body = await lerCorpo(req);
  if (body instanceof Response) return body;
  const admin = serviceClient();
  const chamador = await administradorChamador(req, admin);
  if (chamador instanceof Response) return chamador;

  const nome = text(body.nome);
  const email = text(body.email).toLowerCase();
  const senha = text(body.senha);
  const telefone = text(body.telefone);
  const cargo = text(body.cargo);
  const status = text(body.status).toUpperCase() || "ATIVO";
  const cor = corAgenda(text(body.cor_agenda));
  const operacaoId = text(body.operacao_id).toLowerCase();

  if (!isUuid(operacaoId)) return json({ error: "Pedido inválido." }, 400);
  if (!nome || nome.length > 200) return json({ error: "Informe o nome." }, 400);
  if (!/^[^@\s]+@[^@\s]+$/.test(email) || email.length > 254) return json({ error: "Informe um e-mail válido." }, 400);
  if (senha.length < 6) return json({ error: "A senha deve ter pelo menos 6 caracteres" }, 400);
  if (senha.length > 72) return json({ error: "A senha deve ter no máximo 72 caracteres." }, 400);
  if (telefone.length > 40) return json({ error: "Informe um telefone válido." }, 400);
  if (!CARGOS.includes(cargo)) return json({ error: "Selecione o cargo." }, 400);
  if (!STATUS.includes(status)) return json({ error: "Status inválido." }, 400);
  if (!cor) return json({ error: "Cor da agenda inválida." }, 400);
  if (RESERVADAS.includes(cor)) {
    return json({ error: "Escolha outra cor. Verde, vermelho e laranja são reservados aos status da agenda." }, 400);
  }

  // The row an earlier attempt with this operation made in this company, if any.
  const anterior = async () => {
    const { data } = await admin
      .from("empresa_usuarios")
      .select("*")
      .eq("empresa_id", chamador.empresaId)
      .eq("operacao_id", operacaoId)
      .maybeSingle();
    return data;
  };
  // The same request again gets the row it made. Other data under the same operation is refused, so no change is
  // reported saved while the first one stays; the password, which cannot be read back, is set again as sent while
  // the employee has not chosen one, exactly as a reset does.
  const responderAnterior = async (row: Record<string, unknown>) => {
    const mesmo = row.nome === nome && text(row.email).toLowerCase() === email && text(row.telefone) === telefone &&
      row.cargo === cargo && text(row.status).toUpperCase() === status && row.cor_agenda === cor;
    if (!mesmo) {
      return json({
        error: "Este funcionário já foi cadastrado com outros dados. Feche o formulário e confira a lista.",
      }, 409);
    }
    const alterada = row.senha_alterada_em && (!row.deve_alterar_senha_em ||
      Date.parse(text(row.senha_alterada_em)) > Date.parse(text(row.deve_alterar_senha_em)));
    if (row.auth_user_id && row.deve_alterar_senha === true && !alterada) {
      const { error: erroSenha } = await admin.auth.admin.updateUserById(text(row.auth_user_id), { password: senha });
      const { error: erroFlag } = erroSenha
        ? { error: erroSenha }
        : await admin.rpc("marcar_troca_senha_obrigatoria", { p_empresa_usuario_id: row.id });
      if (erroFlag) return json({ error: "Não foi possível cadastrar o funcionário agora." }, 500);
    }
    return json({ funcionario: row });
  };

  const existente = await anterior();
  if (existente) return await responderAnterior(existente);

  const { data: criado, error: erroLogin } = await admin.auth.admin.createUser({
    email,
    password: senha,
    email_confirm: true,
  });
  if (erroLogin || !criado?.user) {
    // A retry running alongside the first attempt: the first one's row shows up shortly.
    for (let i = 0; i < 20; i++) {
      const row = await anterior();
      if (row) return responderAnterior(row);
      await new Promise((r) => setTimeout(r, 150));
    }
    if (!/already|registered|exists/i.test(erroLogin?.message ?? "")) {
      return json({ error: "Não foi possível criar o login do funcionário agora." }, 500);
    }
    // Only the caller's own company is named: whether another company uses the e-mail is not told.
    const { data: daEmpresa } = await admin
      .from("empresa_usuarios")
      .select("id")
      .eq("empresa_id", chamador.empresaId)
      .ilike("email", email.replace(/[\\%_]/g, "\\$&"))
      .limit(1);
    return (daEmpresa ?? []).length > 0
      ? json({ error: "Já existe um funcionário com este e-mail nesta empresa." }, 409)
      : json({ error: "Este e-mail não pode ser usado. Informe outro e-mail." }, 409);
  }

  const { data: row, error: erroRow } = await admin
    .from("empresa_usuarios")
    .insert({
      empresa_id: chamador.empresaId,
      auth_user_id: criado.user.id,
      nome,
      email,
      telefone,
      cargo,
      status,
      ativo: true,
      cor_agenda: cor,
      deve_alterar_senha: true,
      operacao_id: operacaoId,
    })
    .select("*")
    .single();
  if (erroRow || !row) {
    await admin.auth.admin.deleteUser(criado.user.id);
    const row = await anterior();
    if (row) return responderAnterior(row);
    return json({ error: "Não foi possível cadastrar o funcionário agora." }, 500);
  }
  return json({ funcionario: row });
});
