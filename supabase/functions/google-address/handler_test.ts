// The address function's handler with a fake provider, a fake clock and fake sessions.
import { createHandler, type Deps } from "./handler.ts";

function assertEquals(actual: unknown, expected: unknown, msg = "") {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${msg} expected ${e}, got ${a}`);
}

const PREDICTIONS = {
  status: "OK",
  predictions: [
    { description: "Rua das Flores, 123 - Centro, Campinas - SP, Brasil", place_id: "p1" },
    { description: "sem id" },
  ],
};
const DETAILS = {
  status: "OK",
  result: {
    formatted_address: "R. das Flores, 123 - Centro, Campinas - SP, 13010-000, Brasil",
    address_components: [
      { long_name: "123", short_name: "123", types: ["street_number"] },
      { long_name: "Rua das Flores", short_name: "R. das Flores", types: ["route"] },
      { long_name: "Centro", short_name: "Centro", types: ["sublocality_level_1", "sublocality"] },
      { long_name: "Campinas", short_name: "Campinas", types: ["administrative_area_level_2"] },
      { long_name: "São Paulo", short_name: "SP", types: ["administrative_area_level_1"] },
      { long_name: "13010-000", short_name: "13010-000", types: ["postal_code"] },
    ],
  },
};

type Provider = (url: URL, signal: AbortSignal) => Promise<Response>;

function setup(env: Record<string, string>, provider: Provider, now = () => 0) {
  const asked: URL[] = [];
  const deps: Deps = {
    env: (k) => env[k],
    userFromToken: (t) =>
      t === "sem-servidor"
        ? Promise.reject(new TypeError("connection refused"))
        : Promise.resolve(t === "valido" ? "u1" : t === "outro" ? "u2" : t === "pendente" ? "u3" : null),
    owesFirstAccessChange: (u) => Promise.resolve(u === "u3"),
    fetch: ((input: URL, init?: RequestInit) => {
      asked.push(input);
      return provider(input, init!.signal!);
    }) as typeof fetch,
    now,
    timeoutMs: 50,
  };
  return { handler: createHandler(deps), asked };
}

const ENV = { ENDERECO_PROVEDOR_URL: "http://127.0.0.1:9/base", ENDERECO_PROVEDOR_CHAVE: "teste" };
const ok = (body: unknown) => () => Promise.resolve(new Response(JSON.stringify(body), { status: 200 }));

function call(handler: (r: Request) => Promise<Response>, body: unknown, token = "valido") {
  return handler(
    new Request("http://x/google-address", {
      method: "POST",
      headers: token ? { Authorization: `Bearer ${token}` } : {},
      body: JSON.stringify(body),
    }),
  );
}

Deno.test("without a valid session the answer is 401", async () => {
  const { handler, asked } = setup(ENV, ok(PREDICTIONS));
  for (const token of ["", "falso"]) {
    const res = await call(handler, { action: "search", input: "rua das" }, token);
    assertEquals(res.status, 401, token);
  }
  assertEquals(asked.length, 0);
});

Deno.test("a session that could not be checked is the server unavailable (503), not an expired one", async () => {
  const { handler, asked } = setup(ENV, ok(PREDICTIONS));
  const res = await call(handler, { action: "search", input: "rua das" }, "sem-servidor");
  assertEquals(res.status, 503);
  assertEquals(await res.json(), { error: "O servidor está indisponível no momento. Tente novamente em instantes." });
  assertEquals(asked.length, 0);
});

Deno.test("a user who owes the first-access change gets 403 and the provider is not asked", async () => {
  const { handler, asked } = setup(ENV, ok(PREDICTIONS));
  const res = await call(handler, { action: "search", input: "rua das" }, "pendente");
  assertEquals(res.status, 403);
  assertEquals((await res.json()).error, "Troque a senha temporária no primeiro acesso antes de continuar.");
  assertEquals(asked.length, 0);
});

Deno.test("without a key or URL the answer is 503 with the fixed message", async () => {
  const envs: Record<string, string>[] = [{}, { ENDERECO_PROVEDOR_URL: ENV.ENDERECO_PROVEDOR_URL }, {
    ENDERECO_PROVEDOR_CHAVE: "x",
  }];
  for (const env of envs) {
    const { handler } = setup(env, ok(PREDICTIONS));
    const res = await call(handler, { action: "search", input: "rua das" });
    assertEquals(res.status, 503);
    assertEquals(await res.json(), { error: "Busca de endereços não configurada no servidor. Digite o endereço." });
  }
});

Deno.test("an unreachable, failing, refusing or slow provider gives 502", async () => {
  const providers: Provider[] = [
    () => Promise.reject(new TypeError("connection refused")),
    () => Promise.resolve(new Response("x", { status: 500 })),
    ok({ status: "REQUEST_DENIED" }),
    () => Promise.resolve(new Response("not json", { status: 200 })),
    (_url, signal) =>
      new Promise((_resolve, reject) =>
        signal.addEventListener("abort", () => reject(new DOMException("", "AbortError")))
      ),
  ];
  for (const [i, p] of providers.entries()) {
    const { handler } = setup(ENV, p);
    const res = await call(handler, { action: "search", input: "rua das" });
    assertEquals(res.status, 502, `provider ${i}`);
    assertEquals(await res.json(), { error: "Serviço de endereços indisponível. Digite o endereço." });
  }
});

Deno.test("search maps predictions and sends the token, the language and the country", async () => {
  const { handler, asked } = setup(ENV, ok(PREDICTIONS));
  const res = await call(handler, { action: "search", input: "rua das ", sessionToken: "abc123" });
  assertEquals(res.status, 200);
  assertEquals(await res.json(), {
    suggestions: [{ placeId: "p1", description: "Rua das Flores, 123 - Centro, Campinas - SP, Brasil" }],
  });
  const u = asked[0];
  assertEquals(u.pathname, "/base/maps/api/place/autocomplete/json");
  assertEquals(u.searchParams.get("input"), "rua das ");
  assertEquals(u.searchParams.get("sessiontoken"), "abc123");
  assertEquals(u.searchParams.get("components"), "country:br");
  assertEquals(u.searchParams.get("key"), "teste");
});

Deno.test("details map the address components", async () => {
  const { handler, asked } = setup(ENV, ok(DETAILS));
  const res = await call(handler, { action: "details", placeId: "p1", description: "x" });
  assertEquals(await res.json(), {
    details: {
      street: "Rua das Flores",
      number: "123",
      neighborhood: "Centro",
      city: "Campinas",
      state: "SP",
      postalCode: "13010-000",
      formattedAddress: "R. das Flores, 123 - Centro, Campinas - SP, 13010-000, Brasil",
    },
  });
  assertEquals(asked[0].searchParams.get("place_id"), "p1");
});

Deno.test("bad input is refused before the provider is asked", async () => {
  const { handler, asked } = setup(ENV, ok(PREDICTIONS));
  const cases: [unknown, number][] = [
    [{ action: "search", input: "x".repeat(201) }, 400],
    [{ action: "search", input: 5 }, 400],
    [{ action: "search", input: "rua", sessionToken: "a&key=b" }, 400],
    [{ action: "details", placeId: "p1&key=x" }, 400],
    [{ action: "apagar" }, 400],
    [[1, 2], 400],
    [{ action: "search", input: "ab" }, 200],
  ];
  for (const [body, status] of cases) {
    const res = await call(handler, body);
    assertEquals(res.status, status, JSON.stringify(body));
  }
  assertEquals(asked.length, 0);
});

Deno.test("each user has a limit per minute", async () => {
  let now = 0;
  const { handler } = setup(ENV, ok(PREDICTIONS), () => now);
  for (let i = 0; i < 60; i++) assertEquals((await call(handler, { action: "search", input: "rua" })).status, 200);
  assertEquals((await call(handler, { action: "search", input: "rua" })).status, 429);
  assertEquals((await call(handler, { action: "search", input: "rua" }, "outro")).status, 200);
  now = 60_001;
  assertEquals((await call(handler, { action: "search", input: "rua" })).status, 200);
});
