/*
 * Defines the shell's module table and answers from it what the menu, home cards and bottom bar
 * contain and which modules a user may open. The first call to catalogo() converts the literal
 * rows into records, then adds the access rules and bottom-bar places that have no column; later
 * calls share that one list. Menu entries and bar places are sorted by their own order numbers,
 * while card lists keep the row order. AcessoUsuario combines a module's record with the company
 * record, the platform record and the granted keys.
 */
#include "core/modulos.h"

#include <algorithm>

namespace {

using G = GrupoMenu;
using S = SecaoPainel;

// One row as written in the literal table. The initialisers are positional, so the member order
// must match the columns, and two neighbouring strings swapped in a row would still compile. The
// access rule, the hiding mode and the bottom-bar fields have no column here.
struct Linha
{
    int index;
    const char* titulo;
    const char* chave;
    const char* icone;
    QList<LugarMenu> menu;
    const char* rotuloPermissao;
    const char* grupoPermissao;
    int ordemPermissao;
    const char* tituloCard;
    const char* subtitulo;
    const char* iconeCard;
    QRgb cor;
    SecaoPainel secao;
};

// Fields that a row lacks keep the defaults of ModuloInfo, among them access by key and an
// ordemBarra of -1.
ModuloInfo modulo(const Linha& l)
{
    ModuloInfo m;
    m.index = l.index;
    // The literals hold accents, as in "Serviços", so their bytes have to be read as UTF-8.
    m.titulo = QString::fromUtf8(l.titulo);
    m.chave = QString::fromUtf8(l.chave);
    m.icone = QString::fromUtf8(l.icone);
    m.menu = l.menu;
    m.rotuloPermissao = QString::fromUtf8(l.rotuloPermissao);
    m.grupoPermissao = QString::fromUtf8(l.grupoPermissao);
    m.ordemPermissao = l.ordemPermissao;
    m.tituloCard = QString::fromUtf8(l.tituloCard);
    m.subtitulo = QString::fromUtf8(l.subtitulo);
    m.iconeCard = QString::fromUtf8(l.iconeCard);
    // The table's colours carry no alpha byte. fromRgb ignores alpha and gives an opaque colour,
    // where fromRgba would make them fully transparent.
    m.cor = QColor::fromRgb(l.cor);
    m.secao = l.secao;
    return m;
}

// Works in three passes: rows into records, then the exceptions by index, then the bottom bar. The
// row order survives all three, and the card lists depend on it.
QList<ModuloInfo> montarCatalogo()
{
    // index, title, key, menu icon, menu places | permission label, group, place | card title, subtitle, icon,
    // colour, panel section. Rows stand in home-card order.
    // clang-format off
    const QList<Linha> linhas = {
        {0, "Painel", "painel", "grid_view_rounded", {{G::Topo, 10}},
         "Painel", "Geral", 0, "", "", "", 0, S::Nenhuma},
        {1, "Agenda", "agenda", "calendar_month_outlined", {{G::Operacao, 20}},
         "Agenda", "Operacao", 1, "Agenda", "Compromissos", "calendar_month_outlined", 0x2563EB, S::Operacao},
        {2, "Clientes", "clientes", "people_alt_outlined", {{G::Operacao, 21}},
         "Clientes", "Operacao", 3, "Clientes", "Cadastros", "people_alt_outlined", 0x0F766E, S::Operacao},
        {3, "Ordens de Serviço", "ordens_servico", "assignment_outlined", {{G::Operacao, 22}},
         "Ordens de Servico", "Operacao", 4, "Ordens de Serviço", "Atendimentos", "assignment_outlined", 0x7C3AED,
         S::Operacao},
        {30, "OS de Bancada", "os_bancada", "handyman_outlined", {{G::Operacao, 23}},
         "OS de Bancada", "Operacao", 5, "OS de Bancada", "Consertos na loja", "handyman_outlined", 0xB45309,
         S::Operacao}, // beside the field orders, for the companies whose mode shows it
        {22, "Orcamentos", "orcamentos", "request_quote_outlined", {{G::Operacao, 24}},
         "Orcamentos", "Operacao", 6, "Orçamentos", "Propostas", "request_page_outlined", 0x2563EB, S::Operacao},
        {19, "Venda Rápida", "venda_rapida", "point_of_sale_outlined", {{G::Operacao, 25}},
         "Venda Rapida", "Operacao", 8, "Venda Rápida", "Balcão", "point_of_sale_outlined", 0x16A34A, S::Operacao},
        {27, "Anotacoes", "", "sticky_note_2_outlined", {{G::Topo, 11}},
         "", "", -1, "Anotações", "Notas da equipe", "note_alt_outlined", 0x475569, S::Operacao},
        {4, "Resumo Financeiro", "resumo_financeiro", "analytics_outlined", {{G::Financeiro, 31}},
         "Resumo Financeiro", "Financeiro", 9, "Resumo Financeiro", "Entradas e saídas", "account_balance_outlined",
         0x2563EB, S::Financeiro},
        {5, "Contas", "contas", "account_balance_wallet_outlined", {{G::Financeiro, 32}},
         "Contas", "Financeiro", 10, "Contas", "Contas financeiras", "account_balance_wallet_outlined", 0x0F766E,
         S::Financeiro},
        {6, "Contas a Receber", "contas_receber", "request_quote_outlined", {{G::Financeiro, 33}},
         "Contas a Receber", "Financeiro", 11, "Contas a Receber", "Recebimentos", "request_quote_outlined", 0x16A34A,
         S::Financeiro},
        {7, "Despesas", "despesas", "receipt_long_outlined", {{G::Financeiro, 34}},
         "Despesas", "Financeiro", 12, "Despesas", "Contas a pagar", "receipt_long_outlined", 0xDC2626, S::Financeiro},
        {20, "Categorias de Despesas", "categorias_despesas", "sell_outlined", {{G::Financeiro, 36}, {G::Cadastros, 47}},
         "Categorias de Despesas", "Financeiro", 13, "Categorias de Despesas", "Classificação", "sell_outlined",
         0xB91C1C, S::Financeiro},
        {24, "Contratos Recorrentes", "contratos", "description_outlined", {{G::Financeiro, 35}},
         "Contratos recorrentes", "Financeiro", 7, "Contratos Recorrentes", "Contratos e visitas",
         "description_outlined", 0x7C3AED, S::Financeiro},
        {26, "Indicadores e Graficos", "indicadores", "insert_chart_outlined", {{G::Financeiro, 30}},
         "Indicadores e Graficos", "Financeiro", 16, "Indicadores e Gráficos", "Análises", "analytics_outlined",
         0x0284C7, S::Financeiro},
        {29, "Comissões", "comissoes", "percent_outlined", {{G::Financeiro, 37}},
         "Comissões", "Financeiro", 28, "Comissões", "Comissão por funcionário", "percent_outlined", 0x0F766E,
         S::Financeiro},
        {8, "Compras de Produtos", "compras_produtos", "shopping_cart_outlined", {{G::Cadastros, 40}},
         "Compras de Produtos", "Cadastros", 14, "Compras de Produtos", "Entrada de produtos",
         "shopping_cart_outlined", 0xEA580C, S::Cadastros},
        {25, "Controle de Estoque", "estoque", "inventory_outlined", {{G::Cadastros, 41}},
         "Controle de Estoque", "Cadastros", 15, "Controle de Estoque", "Movimentações", "inventory_outlined", 0x16A34A,
         S::Cadastros},
        {9, "Funcionários", "funcionarios", "badge_outlined", {{G::Cadastros, 42}},
         "Funcionarios", "Cadastros", 17, "Funcionários", "Equipe e permissões", "badge_outlined", 0x0F766E,
         S::Cadastros},
        {10, "Produtos", "produtos", "inventory_2_outlined", {{G::Cadastros, 43}},
         "Produtos", "Cadastros", 18, "Produtos", "Catálogo", "inventory_2_outlined", 0x7C3AED, S::Cadastros},
        {11, "Categorias de Produtos", "categorias_produtos", "category_outlined", {{G::Cadastros, 44}},
         "Categorias de Produtos", "Cadastros", 19, "Categorias de Produtos", "Organização do catálogo",
         "category_outlined", 0x6366F1, S::Cadastros},
        {12, "Serviços", "servicos", "build_outlined", {{G::Cadastros, 45}},
         "Servicos", "Cadastros", 20, "Serviços", "Serviços prestados", "build_outlined", 0x0284C7, S::Cadastros},
        {13, "Categorias de Serviços", "categorias_servicos", "design_services_outlined", {{G::Cadastros, 46}},
         "Categorias de Serviços", "Cadastros", 21, "Categorias de Serviços", "Organização dos serviços",
         "handyman_outlined", 0x0891B2, S::Cadastros},
        {14, "Fornecedores", "fornecedores", "local_shipping_outlined", {{G::Cadastros, 48}},
         "Fornecedores", "Cadastros", 22, "Fornecedores", "Parceiros comerciais", "local_shipping_outlined", 0xEA580C,
         S::Cadastros},
        {15, "Formas de Pagamento", "formas_pagamento", "payments_outlined", {{G::Cadastros, 49}},
         "Formas de Pagamento", "Cadastros", 23, "Formas de Pagamento", "Meios de recebimento", "payments_outlined",
         0x475569, S::Cadastros},
        {16, "Empresa", "empresa", "business_outlined", {{G::Cadastros, 50}},
         "Empresa", "Administrativo", 24, "Empresa", "Dados da empresa", "business_outlined", 0x475569, S::Cadastros},
        {18, "Configurações dos Formulários", "configuracoes_os", "tune_outlined", {{G::Final, 62}},
         "Configurações dos Formulários", "Administrativo", 26, "Configurações dos Formulários", "Campos utilizados",
         "tune_outlined", 0x0F766E, S::Configuracoes},
        {23, "Personalizacao de Documentos", "personalizacao_documentos", "palette_outlined", {{G::Final, 63}},
         "Personalizacao de documentos", "Administrativo", 27, "Personalização de Documentos", "OS e orçamentos",
         "design_services_outlined", 0x7C3AED, S::Configuracoes},
        {17, "Atualizacoes", "atualizacoes", "system_update_alt_outlined", {{G::Final, 60}},
         "Atualizacoes", "Administrativo", 25, "Atualizações", "Desktop e Android", "system_update_alt_outlined",
         0x2563EB, S::Configuracoes},
        {28, "Privacidade e LGPD", "", "privacy_tip_outlined", {{G::Final, 61}},
         "", "", -1, "Privacidade e LGPD", "Dados e privacidade", "privacy_tip_outlined", 0x475569, S::Configuracoes},
    };
    // clang-format on
    QList<ModuloInfo> lista;
    for (const Linha& l : linhas)
        lista.append(modulo(l));
    // Modules 27 and 28 have an empty key, so each needs a rule other than access by key. Modules
    // 3 and 30 keep access by key but are each hidden by one service mode.
    for (ModuloInfo& m : lista) {
        switch (m.index) {
        case modulos::kAnotacoes:
            m.regra = RegraAcesso::Livre;
            break;
        case modulos::kPrivacidade:
            m.regra = RegraAcesso::ComRegistroEmpresa;
            break;
        // A company in mode BANCADA loses module 3 and one in CAMPO loses module 30. AMBOS equals
        // neither text, so both stay visible.
        case modulos::kOrdensServico:
            m.modoOculto = QStringLiteral("BANCADA");
            break;
        case modulos::kOsBancada:
            m.modoOculto = QStringLiteral("CAMPO");
            break;
        default:
            break;
        }
    }
    // Bottom bar: "Início", "Agenda", "OS", "Clientes" (then "Mais", which opens the drawer).
    const QList<std::tuple<int, const char*, const char*>> barra = {
        {modulos::kPainel, "Início", "home_outlined"},
        {modulos::kAgenda, "Agenda", "calendar_month_outlined"},
        {modulos::kOrdensServico, "OS", "assignment_outlined"},
        {modulos::kClientes, "Clientes", "people_alt_outlined"},
    };
    // The position in barra becomes ordemBarra, so Ordens de Serviço gets 2 and Clientes 3,
    // although the table lists them the other way round. An index with no row would match no
    // record and be left out.
    for (int i = 0; i < barra.size(); ++i) {
        const auto& [index, rotulo, icone] = barra.at(i);
        for (ModuloInfo& m : lista) {
            if (m.index == index) {
                m.ordemBarra = i;
                m.rotuloBarra = QString::fromUtf8(rotulo);
                m.iconeBarra = QString::fromLatin1(icone);
            }
        }
    }
    return lista;
}

} // namespace

namespace modulos {

const QList<ModuloInfo>& catalogo()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. Changes to a copied ModuloInfo do not reach this list.
    static const QList<ModuloInfo> lista = montarCatalogo();
    return lista;
}

// Searches by the index field because a row's position says nothing about it: module 30 stands
// fifth. The record is returned as a copy, and an unknown index gives nullopt.
std::optional<ModuloInfo> porIndice(int index)
{
    for (const auto& m : catalogo()) {
        if (m.index == index)
            return m;
    }
    return std::nullopt;
}

bool existe(int index)
{
    return porIndice(index).has_value();
}

QString titulo(int index)
{
    const auto m = porIndice(index);
    return m ? m->titulo : QString();
}

const QList<GrupoMenuInfo>& gruposMenu()
{
    // Topo and Final have no row here, so nomeGrupo() gives an empty name for them, though
    // entradasMenu() still returns their entries.
    static const QList<GrupoMenuInfo> lista = {
        {GrupoMenu::Operacao, QStringLiteral("Operação"), QStringLiteral("dashboard_customize_outlined"), true},
        {GrupoMenu::Financeiro, QStringLiteral("Financeiro"), QStringLiteral("attach_money_outlined"), false},
        {GrupoMenu::Cadastros, QStringLiteral("Cadastros"), QStringLiteral("folder_open_outlined"), true},
    };
    return lista;
}

QString nomeGrupo(GrupoMenu grupo)
{
    for (const auto& g : gruposMenu()) {
        if (g.grupo == grupo)
            return g.nome;
    }
    return {};
}

// Flattens the places of all modules into one list and orders it by LugarMenu::ordem. Module 20
// has places 36 and 47, so it comes out twice, once under Financeiro and once under Cadastros.
QList<std::pair<int, GrupoMenu>> entradasMenu()
{
    QList<std::tuple<int, int, GrupoMenu>> todas;
    for (const auto& m : catalogo()) {
        for (const auto& lugar : m.menu)
            todas.append({lugar.ordem, m.index, lugar.grupo});
    }
    // Only the order number is compared, and std::sort does not keep equal elements in sequence.
    // Two places sharing a number would therefore come out in an unspecified order, so a new row
    // needs a number of its own.
    std::sort(todas.begin(), todas.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    QList<std::pair<int, GrupoMenu>> r;
    for (const auto& [ordem, index, grupo] : todas)
        r.append({index, grupo});
    return r;
}

// Filters the sorted menu rather than the catalogue, so the group keeps menu order: Financeiro
// begins with 26 (place 30) and then 4 (place 31), although 4 comes first in the table.
QList<int> entradasDoGrupo(GrupoMenu grupo)
{
    QList<int> r;
    for (const auto& [index, g] : entradasMenu()) {
        if (g == grupo)
            r.append(index);
    }
    return r;
}

// An unknown index gives an empty list, and the groups follow the order in the module's row.
QList<GrupoMenu> gruposDoModulo(int index)
{
    QList<GrupoMenu> r;
    if (const auto m = porIndice(index)) {
        for (const auto& lugar : m->menu)
            r.append(lugar.grupo);
    }
    return r;
}

const QList<SecaoPainelInfo>& secoesPainel()
{
    static const QList<SecaoPainelInfo> lista = {
        {SecaoPainel::Operacao, QStringLiteral("Operação"), QStringLiteral("Rotina de atendimento e vendas")},
        {SecaoPainel::Financeiro, QStringLiteral("Financeiro"), QStringLiteral("Recebimentos, despesas e resultados")},
        {SecaoPainel::Cadastros, QStringLiteral("Cadastros"), QStringLiteral("Produtos, equipe e parceiros")},
        {SecaoPainel::Configuracoes, QStringLiteral("Configurações e gestão"),
         QStringLiteral("Personalização e privacidade")},
    };
    return lista;
}

QList<int> modulosDaSecao(SecaoPainel secao)
{
    QList<int> r;
    for (const auto& m : catalogo()) {
        // The card test keeps module 0 out when the section asked for is Nenhuma.
        if (m.temCard() && m.secao == secao)
            r.append(m.index);
    }
    return r;
}

QList<int> modulosComCard()
{
    QList<int> r;
    for (const auto& m : catalogo()) {
        if (m.temCard())
            r.append(m.index);
    }
    return r;
}

// Picks the modules with a place in the bar and sorts them by it, which gives 0, 1, 3, 2.
QList<int> barraInferior()
{
    QList<std::pair<int, int>> lugares;
    for (const auto& m : catalogo()) {
        if (m.ordemBarra >= 0)
            lugares.append({m.ordemBarra, m.index});
    }
    // Pairs compare by their first member, so the bar place must come before the module index.
    std::sort(lugares.begin(), lugares.end());
    QList<int> r;
    for (const auto& [ordem, index] : lugares)
        r.append(index);
    return r;
}

const QList<PermissaoExtra>& permissoesExtras()
{
    // Place 2 fills the gap the table leaves in the permission list between Agenda at 1 and
    // Clientes at 3.
    static const QList<PermissaoExtra> lista = {
        {QStringLiteral("agenda_todos"), QStringLiteral("Agenda: ver compromissos de todos os funcionários"),
         QStringLiteral("Operacao"), 2},
    };
    return lista;
}

// Reads the service mode from the company-user record. A missing record, a missing key and a null
// value all give CAMPO, which hides module 30.
QString modoOs(const std::optional<QJsonObject>& empresaUsuario)
{
    if (!empresaUsuario)
        return QStringLiteral("CAMPO");
    const QJsonValue v = empresaUsuario->value(QStringLiteral("modo_os"));
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("CAMPO");
    // The text is upper-cased because modoOculto is compared exactly: "bancada" becomes "BANCADA"
    // and then hides module 3. The value is not checked against the known modes.
    return v.toVariant().toString().toUpper();
}

// Tests the mode alone. An index outside the catalogue passes here, so refusing it is left to
// canAccessIndex().
bool modoOsPermiteIndex(const QString& modo, int index)
{
    const auto m = porIndice(index);
    return !m || m->modoOculto.isEmpty() || modo != m->modoOculto;
}

} // namespace modulos

bool AcessoUsuario::isAdminEmpresa() const
{
    // The presence of a platform record is enough, whatever it contains, and no company record is
    // needed.
    if (plataformaUsuario)
        return true;
    // A missing perfil turns into an empty text and does not match, while "admin" in any letter
    // case does.
    return empresaUsuario &&
           empresaUsuario->value(QStringLiteral("perfil")).toVariant().toString().toUpper() == QLatin1String("ADMIN");
}

// The order of the tests is the rule itself: catalogue, special rules, service mode,
// administrator, then granted key. Moving one changes who gets in.
bool AcessoUsuario::canAccessIndex(int index) const
{
    const auto modulo = modulos::porIndice(index);
    if (!modulo)
        return false;
    // Decided before the mode and the keys, so this module opens even for a user with no records
    // and no permissions.
    if (modulo->regra == RegraAcesso::Livre)
        return true;
    if (modulo->regra == RegraAcesso::ComRegistroEmpresa)
        return empresaUsuario.has_value();
    // Stands before the administrator test, so even an administrator cannot open module 30 while
    // the company's mode is CAMPO.
    if (!modulos::modoOsPermiteIndex(modoOs(), index))
        return false;
    if (isAdminEmpresa())
        return true;
    // A module under the key rule that has no key would be open to whoever reaches this line. The
    // catalogue's two keyless modules have rules of their own and return earlier.
    return modulo->chave.isEmpty() || permissoes.contains(modulo->chave);
}

// Stops at the first module that passes; an empty list gives false.
bool AcessoUsuario::hasAnyAccess(const QList<int>& indexes) const
{
    for (int i : indexes) {
        if (canAccessIndex(i))
            return true;
    }
    return false;
}

// Tries a fixed order of preference. A user who is no administrator and holds only the key
// "clientes" fails on 0 and 1 and gets 2.
int AcessoUsuario::primeiroModuloPermitido(const std::function<bool(int)>& disponivel) const
{
    for (int i : {modulos::kPainel, modulos::kAgenda, modulos::kClientes, modulos::kOrdensServico,
                  modulos::kVendaRapida, modulos::kEmpresa}) {
        // An empty disponivel accepts every index. Access is tested first, so the callback is
        // asked only about modules the user may open.
        if (canAccessIndex(i) && (!disponivel || disponivel(i)))
            return i;
    }
    // This fallback is returned without any test, so the caller cannot take the result as proof of
    // access.
    return modulos::kAgenda;
}
