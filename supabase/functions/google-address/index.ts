// Address search for the application's address fields (see handler.ts).
import { createClient } from "npm:@supabase/supabase-js@2";
import { usuarioDaSessao } from "../_shared/sessao.ts";
import { createHandler } from "./handler.ts";

const supabase = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_ANON_KEY")!, {
  auth: { persistSession: false, autoRefreshToken: false },
});
const admin = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_SERVICE_ROLE_KEY")!, {
  auth: { persistSession: false, autoRefreshToken: false },
});

Deno.serve(
  createHandler({
    env: (name) => Deno.env.get(name),
    userFromToken: async (token) => {
      const user = await usuarioDaSessao(supabase, token);
      if (!(user instanceof Response)) return user.id;
      if (user.status === 401) return null;
      throw new Error("sessão não verificada");
    },
    owesFirstAccessChange: async (userId) => {
      const { data, error } = await admin
        .from("empresa_usuarios")
        .select("deve_alterar_senha")
        .eq("auth_user_id", userId)
        .maybeSingle();
      // Unknown counts as owing: the check must not open the door when it cannot be made.
      return !!error || data?.deve_alterar_senha === true;
    },
    fetch,
    now: () => Date.now(),
  }),
);
