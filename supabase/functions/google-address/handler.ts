// Address search for the application's address fields: suggestions while typing and the parts of a chosen
// suggestion, asked of a Places-style provider (legacy web service shapes) at ENDERECO_PROVEDOR_URL with the
// key ENDERECO_PROVEDOR_CHAVE. The key never leaves the server. Kept free of imports so it runs in unit tests.

export interface Deps {
  env: (name: string) => string | undefined;
  // The signed-in user's id for a bearer token, or null when the token is not a valid session; throws when the
  // session could not be checked (the server unavailable), which is no verdict on it.
  userFromToken: (token: string) => Promise<string | null>;
  // Whether that user still owes the first-access password change: until then nothing is done for them.
  owesFirstAccessChange: (userId: string) => Promise<boolean>;
  fetch: typeof fetch;
  now: () => number;
  timeoutMs?: number;
}

const MAX_INPUT = 200;
const MAX_ID = 300;
const LIMIT_PER_MINUTE = 60;

const SEM_CHAVE = "Busca de endereços não configurada no servidor. Digite o endereço.";
const INDISPONIVEL = "Serviço de endereços indisponível. Digite o endereço.";
const SERVIDOR_INDISPONIVEL = "O servidor está indisponível no momento. Tente novamente em instantes.";

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });

class ProviderError extends Error {}

type Component = { long_name?: unknown; short_name?: unknown; types?: unknown };

function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function component(components: Component[], types: string[], short = false): string {
  for (const t of types) {
    const c = components.find((x) => Array.isArray(x.types) && x.types.includes(t));
    if (c) return text(short ? c.short_name : c.long_name);
  }
  return "";
}

export function createHandler(deps: Deps) {
  // Per user: the instants of the calls of the last minute.
  const calls = new Map<string, number[]>();

  function limited(user: string): boolean {
    const now = deps.now();
    const recent = (calls.get(user) ?? []).filter((t) => now - t < 60_000);
    if (recent.length >= LIMIT_PER_MINUTE) {
      calls.set(user, recent);
      return true;
    }
    recent.push(now);
    calls.set(user, recent);
    if (calls.size > 10_000) {
      for (const [k, v] of calls) if (v.every((t) => now - t >= 60_000)) calls.delete(k);
    }
    return false;
  }

  async function ask(base: string, path: string, params: Record<string, string>): Promise<Record<string, unknown>> {
    const url = new URL(path, base.endsWith("/") ? base : base + "/");
    for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), deps.timeoutMs ?? 5000);
    try {
      const res = await deps.fetch(url, { signal: controller.signal });
      if (!res.ok) throw new ProviderError(`status ${res.status}`);
      const body = await res.json();
      if (typeof body !== "object" || body === null) throw new ProviderError("answer");
      const status = text((body as Record<string, unknown>).status);
      if (status !== "OK" && status !== "ZERO_RESULTS") throw new ProviderError(status || "answer");
      return body as Record<string, unknown>;
    } catch (e) {
      throw e instanceof ProviderError ? e : new ProviderError(e instanceof Error ? e.name : "fetch");
    } finally {
      clearTimeout(timer);
    }
  }

  return async (req: Request): Promise<Response> => {
    if (req.method !== "POST") return json({ error: "Método não permitido." }, 405);
    const token = (req.headers.get("Authorization") ?? "").replace(/^Bearer\s+/i, "").trim();
    let user: string | null = null;
    try {
      user = token ? await deps.userFromToken(token) : null;
    } catch {
      return json({ error: SERVIDOR_INDISPONIVEL }, 503);
    }
    if (!user) return json({ error: "Sessão inválida ou expirada: faça login novamente." }, 401);
    if (await deps.owesFirstAccessChange(user)) {
      return json({ error: "Troque a senha temporária no primeiro acesso antes de continuar." }, 403);
    }

    let body: Record<string, unknown>;
    try {
      const parsed = await req.json();
      if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error();
      body = parsed;
    } catch {
      return json({ error: "Requisição inválida." }, 400);
    }
    const action = body.action;
    if (action !== "search" && action !== "details") return json({ error: "Ação inválida." }, 400);

    const input = text(body.input);
    const placeId = text(body.placeId);
    const sessionToken = text(body.sessionToken);
    if (action === "search") {
      if (typeof body.input !== "string" || input.length > MAX_INPUT) {
        return json({ error: `Digite no máximo ${MAX_INPUT} caracteres.` }, 400);
      }
      if (sessionToken && !/^[A-Za-z0-9]{1,64}$/.test(sessionToken)) {
        return json({ error: "Sessão de busca inválida." }, 400);
      }
      if (input.trim().length < 3) return json({ suggestions: [] });
    } else if (!placeId || placeId.length > MAX_ID || !/^[A-Za-z0-9_-]+$/.test(placeId)) {
      return json({ error: "Endereço escolhido inválido." }, 400);
    }

    if (limited(user)) return json({ error: "Muitas buscas de endereço seguidas. Aguarde um instante." }, 429);

    const base = (deps.env("ENDERECO_PROVEDOR_URL") ?? "").trim();
    const key = (deps.env("ENDERECO_PROVEDOR_CHAVE") ?? "").trim();
    if (!base || !key || !/^https?:\/\//i.test(base)) return json({ error: SEM_CHAVE }, 503);

    try {
      if (action === "search") {
        const params: Record<string, string> = { input, key, language: "pt-BR", components: "country:br" };
        if (sessionToken) params.sessiontoken = sessionToken;
        const answer = await ask(base, "maps/api/place/autocomplete/json", params);
        const predictions = Array.isArray(answer.predictions) ? answer.predictions : [];
        const suggestions = predictions
          .filter((p): p is Record<string, unknown> => typeof p === "object" && p !== null)
          .map((p) => ({ placeId: text(p.place_id), description: text(p.description) }))
          .filter((s) => s.placeId && s.description);
        return json({ suggestions });
      }
      const answer = await ask(base, "maps/api/place/details/json", {
        place_id: placeId,
        key,
        fields: "address_component,formatted_address",
        language: "pt-BR",
      });
      const result = (typeof answer.result === "object" && answer.result !== null ? answer.result : {}) as Record<
        string,
        unknown
      >;
      const components = (Array.isArray(result.address_components) ? result.address_components : []) as Component[];
      return json({
        details: {
          street: component(components, ["route"]),
          number: component(components, ["street_number"]),
          neighborhood: component(components, ["sublocality_level_1", "sublocality", "neighborhood"]),
          city: component(components, ["administrative_area_level_2", "locality"]),
          state: component(components, ["administrative_area_level_1"], true),
          postalCode: component(components, ["postal_code"]),
          formattedAddress: text(result.formatted_address) || text(body.description),
        },
      });
    } catch {
      return json({ error: INDISPONIVEL }, 502);
    }
  };
}
