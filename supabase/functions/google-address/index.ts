// Address search for the application's address fields (see handler.ts).
import { createClient } from "npm:@supabase/supabase-js@2";
import { createHandler } from "./handler.ts";

const supabase = createClient(Deno.env.get("SUPABASE_URL")!, Deno.env.get("SUPABASE_ANON_KEY")!, {
  auth: { persistSession: false, autoRefreshToken: false },
});

Deno.serve(
  createHandler({
    env: (name) => Deno.env.get(name),
    userFromToken: async (token) => {
      const { data, error } = await supabase.auth.getUser(token);
      return error || !data?.user ? null : data.user.id;
    },
    fetch,
    now: () => Date.now(),
  }),
);
