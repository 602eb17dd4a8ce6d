// Every table, view and function the migrations make is granted exactly what its policies and callers need,
// as a hosted project (which grants nothing by default) requires.
#include "company_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Names of the public objects of one kind ("table", "view", "function") the migrations create; tests make
// tables of their own in the same schema, which these checks leave alone.
std::set<std::string> migrationObjects(const std::string& kind)
{
    const std::regex create("create\\s+(?:or\\s+replace\\s+)?" + kind +
                                "\\s+(?:if\\s+not\\s+exists\\s+)?public\\.(\\w+)",
                            std::regex::icase);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(VANTIRO_SOURCE_DIR) / "supabase/migrations")) {
        if (e.path().extension() != ".sql")
            continue;
        std::stringstream text;
        text << std::ifstream(e.path()).rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), create), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

std::string pgArray(const std::set<std::string>& names)
{
    std::string out = "{";
    for (const auto& n : names)
        out += (out.size() > 1 ? "," : "") + n;
    return out + "}";
}

TEST(Grants, EveryMigrationTableHasRowLevelSecurity)
{
    const auto tables = migrationObjects("table");
    ASSERT_GT(tables.size(), 10u);
    const json rows =
        vt::sqlAsSuperuser("select c.relname, c.relrowsecurity::text as rls from pg_class c"
                           " where c.relnamespace = 'public'::regnamespace and c.relname = any($1::text[])",
                           {pgArray(tables)});
    EXPECT_EQ(rows.size(), tables.size()) << rows.dump();
    for (const auto& r : rows)
        EXPECT_EQ(r["rls"], "true") << r["relname"];
}

// anon and authenticated hold exactly the privileges the table's policies for them need (an update or a delete
// also needs SELECT for its WHERE); service_role, which the edge functions use, plain DML on every table.
TEST(Grants, EachTableGrantsWhatItsPoliciesNeed)
{
    const auto tables = migrationObjects("table");
    const json rows = vt::sqlAsSuperuser(R"SQL(
with papeis(papel) as (values ('anon'), ('authenticated'), ('service_role')),
tabelas as (select c.oid, c.relname from pg_class c
            where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p') and c.relname = any($1::text[])),
precisa as (
  select p.tablename, r.papel, unnest(case p.cmd when 'SELECT' then array['SELECT'] when 'INSERT' then array['INSERT']
      when 'UPDATE' then array['SELECT', 'UPDATE'] when 'DELETE' then array['DELETE', 'SELECT']
      else array['DELETE', 'INSERT', 'SELECT', 'UPDATE'] end) as priv
  from pg_policies p join papeis r on r.papel = any(p.roles) or 'public' = any(p.roles)
  where p.schemaname = 'public' and r.papel <> 'service_role')
select t.relname, r.papel,
  coalesce((select string_agg(distinct n.priv, ',' order by n.priv) from precisa n
            where n.tablename = t.relname and n.papel = r.papel), '') as precisa,
  coalesce((select string_agg(p, ',' order by p)
            from unnest(array['DELETE', 'INSERT', 'REFERENCES', 'SELECT', 'TRIGGER', 'TRUNCATE', 'UPDATE']) p
            where case when p in ('SELECT', 'INSERT', 'UPDATE', 'REFERENCES')
                       then has_any_column_privilege(r.papel, t.oid, p)
                       else has_table_privilege(r.papel, t.oid, p) end), '') as tem
from tabelas t cross join papeis r order by 1, 2)SQL",
                                         {pgArray(tables)});
    ASSERT_EQ(rows.size(), tables.size() * 3);
    for (const auto& r : rows) {
        SCOPED_TRACE(r["relname"].get<std::string>() + " / " + r["papel"].get<std::string>());
        if (r["papel"] == "service_role")
            EXPECT_EQ(r["tem"], "DELETE,INSERT,SELECT,UPDATE");
        else
            EXPECT_EQ(r["tem"], r["precisa"]);
    }
}

// Before sign-in a screen reads only the installer channel.
TEST(Grants, AnonReadsOnlyWhatScreensShowBeforeSignIn)
{
    const json rows = vt::sqlAsSuperuser(
        "select c.relname from pg_class c where c.relnamespace = 'public'::regnamespace"
        " and c.relname = any($1::text[]) and c.relkind in ('r', 'p', 'v', 'm', 'S')"
        " and (has_any_column_privilege('anon', c.oid, 'SELECT') or has_any_column_privilege('anon', c.oid, 'INSERT')"
        "      or has_any_column_privilege('anon', c.oid, 'UPDATE') or has_table_privilege('anon', c.oid, 'DELETE'))",
        {pgArray(migrationObjects("table"))});
    EXPECT_EQ(rows, json::parse(R"([{"relname":"app_updates"}])"));
}

// Helpers the policies call run for every role the policy applies to.
TEST(Grants, FunctionsInPoliciesRunForThePolicyRoles)
{
    const json rows = vt::sqlAsSuperuser(R"SQL(
select distinct c.relname, pol.polname, pr.proname, r.rolname
from pg_policy pol
join pg_class c on c.oid = pol.polrelid
join pg_depend d on d.classid = 'pg_policy'::regclass and d.objid = pol.oid and d.refclassid = 'pg_proc'::regclass
join pg_proc pr on pr.oid = d.refobjid and pr.pronamespace = 'public'::regnamespace
join pg_roles r on r.rolname in ('anon', 'authenticated') and (r.oid = any(pol.polroles) or pol.polroles = '{0}')
where c.relname = any($1::text[]) and not has_function_privilege(r.rolname, pr.oid, 'EXECUTE'))SQL",
                                         {pgArray(migrationObjects("table"))});
    EXPECT_TRUE(rows.empty()) << rows.dump(1);
}

// No function is for PUBLIC or anon; trigger functions and jobs are for no API role; a security definer function
// fixes its search_path. Then the few whose callers matter.
TEST(Grants, FunctionsRunOnlyForTheirCallers)
{
    const json rows = vt::sqlAsSuperuser(R"SQL(
select p.pronamespace::regnamespace::text || '.' || p.proname as nome,
  (p.prorettype = 'trigger'::regtype or p.pronamespace = 'jobs'::regnamespace)::text as interna,
  (not p.prosecdef or exists (select 1 from unnest(p.proconfig) c where c like 'search_path=%'))::text as caminho_fixo,
  exists (select 1 from aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) a
          where a.grantee = 0 and a.privilege_type = 'EXECUTE')::text as publico,
  concat_ws(',', case when has_function_privilege('anon', p.oid, 'EXECUTE') then 'anon' end,
                 case when has_function_privilege('authenticated', p.oid, 'EXECUTE') then 'authenticated' end,
                 case when has_function_privilege('service_role', p.oid, 'EXECUTE') then 'service_role' end) as papeis
from pg_proc p
where (p.pronamespace = 'public'::regnamespace and p.proname = any($1::text[]))
   or p.pronamespace = 'jobs'::regnamespace)SQL",
                                         {pgArray(migrationObjects("function"))});
    ASSERT_GT(rows.size(), 15u);
    std::map<std::string, std::string> papeis;
    for (const auto& r : rows) {
        const std::string nome = r["nome"];
        SCOPED_TRACE(nome);
        papeis[nome] = r["papeis"];
        EXPECT_EQ(r["publico"], "false");
        EXPECT_EQ(r["caminho_fixo"], "true");
        EXPECT_EQ(r["papeis"].get<std::string>().find("anon"), std::string::npos);
        if (r["interna"] == "true") {
            EXPECT_EQ(r["papeis"], "");
        }
    }
    EXPECT_EQ(papeis["public.registrar_solicitacao_acesso"], "service_role");
    EXPECT_EQ(papeis["public.registrar_solicitacao_senha"], "service_role");
    EXPECT_EQ(papeis["public.mesclar_campos_formulario"], "authenticated,service_role");
    EXPECT_EQ(papeis["public.hoje_local"], "authenticated,service_role");
    EXPECT_EQ(papeis["jobs.chamar_funcao"], "");
    // The indicators' and the contracts' inlined helpers are for no API role.
    for (const char* ajudante :
         {"public.indicadores_lancamentos", "public.indicadores_ordens", "public.indicadores_vendas",
          "public.indicadores_mais_vendidos", "public.contratos_dias_previstos"})
        EXPECT_EQ(papeis[ajudante], "") << ajudante;
}

TEST(Grants, TheJobsSchemaIsClosedToTheApiRoles)
{
    const json rows = vt::sqlAsSuperuser(
        "select r.rolname from pg_roles r where r.rolname in ('anon', 'authenticated', 'service_role')"
        " and (has_schema_privilege(r.rolname, 'jobs', 'USAGE')"
        "      or has_table_privilege(r.rolname, 'jobs.http_queue', 'SELECT, INSERT, UPDATE, DELETE'))");
    EXPECT_TRUE(rows.empty()) << rows.dump();
}

// Nothing created in public later is granted to anyone by default, as on a hosted project.
TEST(Grants, NewObjectsInPublicGetNoDefaultGrants)
{
    const json rows = vt::sqlAsSuperuser("select d.defaclobjtype::text, d.defaclacl::text from pg_default_acl d"
                                         " where d.defaclnamespace = 'public'::regnamespace and d.defaclacl::text ~ "
                                         "'(anon|authenticated|service_role)='");
    EXPECT_TRUE(rows.empty()) << rows.dump();
}

} // namespace
