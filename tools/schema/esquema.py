#!/usr/bin/env python3
"""The readable schema in supabase/schemas/, and its check against the migrations.

  esquema.py retrato CONNINFO ARQUIVO
      takes what the other two need of a database (its schema-only dump object by object, the functions typed
      by a table's row and the rows the migrations seed) into a JSON file.
  esquema.py gerar --migrado ARQUIVO --base ARQUIVO [--saida DIR]
      writes supabase/schemas/ from a database built by the migrations (--migrado), leaving out what the
      local backend's bootstrap alone creates (--base: a database with the bootstrap and no migration).
  esquema.py comparar A B [--nome-a N] [--nome-b N]
      compares two such files object by object and names every object that differs; exit 1 when any does.

tools/schema/verificar.sh builds the databases and runs these.

Objects are grouped by area (the business module that owns them) and by phase, so that the files apply in
name order: 00 schemas and types, 10 functions (bodies unchecked until called), 20 tables with their keys and
indexes, 30 views and the functions typed by a table's row, 40 foreign keys, triggers, policies and grants,
90 the rows the system needs (buckets, scheduled jobs, legal documents).
"""
import argparse
import difflib
import json
import os
import re
import subprocess
import sys

HEADER = re.compile(r"^-- (?:Data for )?Name: (?P<name>.*?); Type: (?P<type>[A-Z ]+); Schema: (?P<schema>[^;]*);")

# First match wins; the key is the table an object belongs to, or the function's own name.
AREAS = [
    ("tarefas", r"^(chamar_funcao|enviar_fila_http|limpar_fila_http|http_queue|processar_contratos|"
                r"marcar_contas_vencidas|processar_exclusoes)$"),
    ("privacidade", r"documentos_legais|aceites_|solicitacoes_titulares|exclus|emails_saida|registrar_envio_email|"
                    r"dados_pessoais|concluir_remocao|objetos_da_empresa"),
    ("indicadores", r"^indicadores_|^dashboard_"),
    ("comissoes", r"comiss"),
    ("contratos", r"contrato"),
    ("orcamentos", r"orcamento"),
    ("vendas", r"venda"),
    ("estoque_compras", r"estoque|compra"),
    ("bancada", r"bancada"),
    ("ordens", r"orde[mn]s?_servico|^os_|_os_|_os$"),
    ("financeiro", r"^despesa|contas?_receber|^contas$|categorias_despesa|lancamentos|financeiro|"
                   r"pagamento_despesa|recebimento|salvar_despesa|hash_origem|formas_pagamento"),
    ("catalogo", r"^produtos|^servicos|^categorias_|^fornecedores"),
    ("agenda", r"agend"),
    ("clientes_anotacoes", r"^clientes|^anotacoes"),
    ("documentos", r"documento_assinaturas|assinatura|empresa_documento_config|fotos_operacao|"
                   r"pode_editar_fotos"),
    ("empresa_equipe", r"^empresa|^plataforma|^solicitacoes_|^registrar_solicitacao|troca_senha|"
                       r"^perfil_do_cargo|^equipe_|permissoes|^has_permissao|^is_admin|^is_plataforma|"
                       r"^current_empresa|^referencia|^url_projeto|^mesclar_campos"),
    ("compartilhado", r"."),
]
# Files apply in this order: what others build on first.
AREA_ORDER = ["compartilhado", "empresa_equipe", "documentos", "clientes_anotacoes", "catalogo", "agenda", "ordens",
              "bancada", "financeiro", "estoque_compras", "vendas", "orcamentos", "contratos", "comissoes",
              "indicadores", "privacidade", "tarefas"]


def psql(conninfo, sql):
    out = subprocess.run(["psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", sql],
                         check=True, capture_output=True, text=True)
    return out.stdout


def dump(conninfo):
    out = subprocess.run(["pg_dump", "--schema-only", "--no-owner", "-N", "vantiro_meta", "-d", conninfo],
                         check=True, capture_output=True, text=True).stdout
    return blocks(out)


def blocks(text):
    """(type, schema, name) -> the statements of that object, as pg_dump wrote them."""
    found = {}
    order = []
    key = None
    lines = []

    def close():
        if key is not None:
            body = "\n".join(lines).strip("\n")
            found[key] = body
            order.append(key)

    it = text.split("\n")
    i = 0
    while i < len(it):
        line = it[i]
        m = HEADER.match(line)
        if m and i > 0 and it[i - 1] == "--":
            close()
            key = (m["type"], m["schema"], m["name"])
            lines = []
            i += 2  # the closing "--"
            continue
        noise = line.startswith(("\\restrict", "\\unrestrict", "SET default_tablespace", "SET default_table_access"))
        if key is not None and not noise and line != "--":
            lines.append(line)
        elif key is not None and line == "--" and not (i + 1 < len(it) and HEADER.match(it[i + 1])):
            lines.append(line)
        i += 1
    close()
    return found, order


def table_key(kind, name, body):
    """The table or function an object belongs to, for its area."""
    if kind in ("FUNCTION", "TRIGGER FUNCTION", "PROCEDURE", "AGGREGATE"):
        return name.split("(")[0]
    if kind == "ACL":
        what, _, rest = name.partition(" ")
        return rest.split("(")[0] if rest else what
    if kind in ("INDEX",):
        m = re.search(r" ON (?:ONLY )?[a-z_]+\.([a-z_0-9]+)", body)
        return m.group(1) if m else name
    if kind in ("POLICY", "TRIGGER", "CONSTRAINT", "FK CONSTRAINT", "DEFAULT", "SEQUENCE OWNED BY", "COMMENT"):
        return name.split(" ")[-1] if kind == "COMMENT" else name.split(" ")[0]
    return name


def area_of(key_name):
    for area, pattern in AREAS:
        if re.search(pattern, key_name):
            return area
    return "compartilhado"


def phase_of(kind, name, typed_functions, body):
    if kind == "SEQUENCE" and "ALTER TABLE" in body:
        return "20"  # an identity column's sequence comes with its table
    if kind in ("SCHEMA", "EXTENSION", "TYPE", "DOMAIN", "SEQUENCE") or (kind == "COMMENT" and
                                                                       name.startswith(("EXTENSION", "SCHEMA"))):
        return "00"
    if kind in ("FUNCTION", "PROCEDURE", "AGGREGATE"):
        return "30" if name.split("(")[0] in typed_functions else "10"
    if kind in ("TABLE", "DEFAULT", "SEQUENCE OWNED BY", "CONSTRAINT", "INDEX", "ROW SECURITY", "COMMENT"):
        return "20"
    if kind in ("VIEW",):
        return "30"
    return "40"


PHASE_TITLE = {
    "10": "funcoes",
    "20": "tabelas",
    "30": "visoes",
    "40": "regras",
}

PHASE_PREAMBLE = {
    "10": "-- Funcoes de {area}. Os corpos so sao conferidos quando chamados: as tabelas vem depois.\n"
          "set check_function_bodies = false;\n",
    "20": "-- Tabelas de {area}: colunas, chaves, verificacoes e indices.\n",
    "30": "-- Visoes e funcoes tipadas pela linha de uma tabela.\n",
    "40": "-- {area}: chaves estrangeiras, gatilhos, seguranca por linha, politicas e permissoes.\n",
}


def typed_function_names(conninfo):
    rows = psql(conninfo, """
        select p.oid::regprocedure from pg_proc p
         where p.pronamespace::regnamespace::text in ('public', 'jobs')
           and (exists (select 1 from pg_class c where c.reltype = p.prorettype)
                or exists (select 1 from unnest(p.proargtypes) t join pg_class c on c.reltype = t))""")
    names = set()
    for r in rows.split("\n"):
        if r:
            # regprocedure prints "public.f(a)" or "f(a)"; pg_dump names it "f(a name)": match on the name.
            names.add(r.split("(")[0].split(".")[-1])
    return names


def exists(conninfo, table):
    return psql(conninfo, f"select to_regclass('{table}') is not null").strip() == "t"


def seed_rows(conninfo):
    """The rows the migrations put in place, as statements that put them there again."""
    out = []
    if not exists(conninfo, "cron.job"):
        return out
    buckets = psql(conninfo, """
            select string_agg(format('insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)'
                                     || E'\\n  values (%L, %L, %L, %s, %L)'
                                     || E'\\n  on conflict (id) do update set public = excluded.public,'
                                     || ' file_size_limit = excluded.file_size_limit,'
                                     || E'\\n    allowed_mime_types = excluded.allowed_mime_types;',
                                     id, name, public, coalesce(file_size_limit::text, 'null'), allowed_mime_types),
                              E'\\n' order by id)
              from storage.buckets""").strip("\n")
    jobs = psql(conninfo, """
            select string_agg(format('select cron.schedule(%L, %L, %L);', jobname, schedule, command),
                              E'\\n' order by jobname)
              from cron.job""").strip("\n")
    out += [t for t in (buckets, jobs) if t]
    legal = psql(conninfo, """
            select string_agg(format('insert into public.documentos_legais (tipo, titulo, conteudo, versao, vigente)'
                                     ' values (%L, %L, %L, %s, %L);', tipo, titulo, conteudo, versao, vigente),
                              E'\\n' order by tipo, versao)
              from public.documentos_legais""").strip("\n")
    if legal:
        out.append(legal)
    return out


def seed_signature(conninfo):
    if not exists(conninfo, "cron.job"):
        return []
    return psql(conninfo, """
        select 'bucket ' || id || ': ' || row(name, public, file_size_limit, allowed_mime_types)::text
          from storage.buckets
        union all
        select 'job ' || jobname || ': ' || row(schedule, command, database, username, active)::text from cron.job
        union all
        select 'documento ' || tipo || ' v' || versao || ': ' || md5(row(titulo, conteudo, vigente)::text)
          from public.documentos_legais
        order by 1""").split("\n")


def retrato(args):
    found, order = dump(args.conninfo)
    snap = {
        "objetos": [[list(k), found[k]] for k in order],
        "tipadas": sorted(typed_function_names(args.conninfo)),
        "linhas": seed_rows(args.conninfo),
        "assinatura": [r for r in seed_signature(args.conninfo) if r],
    }
    with open(args.arquivo, "w") as f:
        json.dump(snap, f)


def ler(path):
    with open(path) as f:
        snap = json.load(f)
    objs = {tuple(k): body for k, body in snap["objetos"]}
    order = [tuple(k) for k, _ in snap["objetos"]]
    return snap, objs, order


def gerar(args):
    snap, migrado, order = ler(args.migrado)
    _, base, _ = ler(args.base)
    typed = set(snap["tipadas"])
    files = {}
    for key in order:
        kind, schema, name = key
        body = migrado[key]
        if base.get(key) == body:
            continue  # the bootstrap's own
        if kind == "COMMENT" and name.startswith("EXTENSION"):
            continue
        phase = phase_of(kind, name, typed, body)
        if phase == "00":
            fname = "00_base.sql"
        elif phase == "30":
            fname = "30_visoes.sql"
        else:
            area = "tarefas" if schema == "jobs" else area_of(table_key(kind, name, body))
            fname = f"{phase}_{PHASE_TITLE[phase]}_{AREA_ORDER.index(area):02d}_{area}.sql"
        if kind in ("FUNCTION", "PROCEDURE") and key in base:
            # The bootstrap made it; a migration replaced it.
            body = body.replace(f"CREATE {kind} ", f"CREATE OR REPLACE {kind} ", 1)
        files.setdefault(fname, []).append(body)
    os.makedirs(args.saida, exist_ok=True)
    for old in os.listdir(args.saida):
        if old.endswith(".sql"):
            os.remove(os.path.join(args.saida, old))
    for fname, bodies in sorted(files.items()):
        phase = fname[:2]
        area = re.sub(r"^\d\d_[a-z]+_\d\d_", "", fname[:-4]).replace("_", " ")
        head = PHASE_PREAMBLE.get(phase, "-- Esquemas, extensoes, tipos e sequencias.\n").format(area=area)
        text = head + "\n" + "\n\n".join(b.strip("\n") for b in bodies) + "\n"
        with open(os.path.join(args.saida, fname), "w") as f:
            f.write(text)
    with open(os.path.join(args.saida, "90_dados.sql"), "w") as f:
        f.write("-- Linhas de que o sistema precisa: buckets, tarefas agendadas, documentos legais vigentes.\n\n")
        f.write("\n".join(snap["linhas"]) + "\n")
    print(f"{len(files) + 1} files written to {os.path.normpath(args.saida)}")
    return 0


def comparar(args):
    sa, a, _ = ler(args.a)
    sb, b, _ = ler(args.b)
    problems = []
    count = 0
    for key in sorted(set(a) | set(b)):
        kind, schema, name = key
        label = f"{kind.lower()} {schema + '.' if schema != '-' else ''}{name}"
        count += a.get(key) != b.get(key)
        if key not in b:
            problems.append(f"only in {args.nome_a}: {label}")
        elif key not in a:
            problems.append(f"only in {args.nome_b}: {label}")
        elif a[key] != b[key]:
            problems.append(f"differs: {label}")
            if args.detalhe:
                problems.extend("    " + l for l in difflib.unified_diff(
                    a[key].split("\n"), b[key].split("\n"), args.nome_a, args.nome_b, lineterm="", n=1))
    ra, rb = set(sa["assinatura"]), set(sb["assinatura"])
    for row in sorted(ra ^ rb):
        problems.append(f"rows differ ({args.nome_a if row in ra else args.nome_b} has): {row}")
        count += 1
    for p in problems:
        print(p)
    if problems:
        print(f"{count} difference(s) between {args.nome_a} and {args.nome_b}")
        return 1
    print(f"{len(a)} objects and {len(ra)} rows alike in {args.nome_a} and {args.nome_b}")
    return 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("retrato")
    r.add_argument("conninfo")
    r.add_argument("arquivo")
    g = sub.add_parser("gerar")
    g.add_argument("--migrado", required=True)
    g.add_argument("--base", required=True)
    g.add_argument("--saida", default=os.path.join(os.path.dirname(__file__), "../../supabase/schemas"))
    c = sub.add_parser("comparar")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--nome-a", default="migrations")
    c.add_argument("--nome-b", default="schemas")
    c.add_argument("--detalhe", action="store_true", help="show the lines that differ")
    args = p.parse_args()
    return {"retrato": retrato, "gerar": gerar, "comparar": comparar}[args.cmd](args)


if __name__ == "__main__":
    sys.exit(main())
