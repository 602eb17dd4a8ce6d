/*
 * Checks shell rules with data built in the tests: which module a user may open, how versions and
 * installer hashes are judged, how forms and toolbars fold when narrow, and what the home panel
 * and the module catalogue list. The users come from acesso, shared by the access table, the
 * first-module test and the home panel tests, so a change there moves expectations in several
 * places. The layout tests resize a shown widget, let posted events run and only then measure. The
 * same module index links access cases, shortcuts and the pinned menu orders.
 */
#include "core/app_update_service.h"
#include "core/modulos.h"
#include "core/permission_service.h"
#include "pages/compact_home_panel.h"
#include "platform/app_paths.h"
#include "platform/preferences.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/responsive_form_row.h"

#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "qt_test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

QJsonObject registro(const QString& perfil, const QString& modo = QString(), const QString& id = QStringLiteral("u1"))
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("empresa_id"), QStringLiteral("e1")},
                  {QStringLiteral("perfil"), perfil}};
    // A null modo leaves "modo_os" out of the record, which is how the cases reach the default
    // mode. The test is isNull, so an empty but non-null string would still be inserted.
    if (!modo.isNull())
        o.insert(QStringLiteral("modo_os"), modo);
    return o;
}

enum class Quem { Admin, Funcionario, Operador, Ninguem };

// Builds a user by filling only the parts that kind of user has. The chaves count only for
// Funcionario and perfil only for Admin; Operador and Ninguem ignore modo as well, so passing
// these arguments to the wrong kind changes nothing in the result.
AcessoUsuario acesso(Quem quem, const QString& modo = QString(), QSet<QString> chaves = {},
                     const QString& perfil = QString())
{
    AcessoUsuario a;
    switch (quem) {
    case Quem::Admin:
        a.empresaUsuario = registro(perfil.isEmpty() ? QStringLiteral("ADMIN") : perfil, modo);
        break;
    case Quem::Funcionario:
        a.empresaUsuario = registro(QStringLiteral("TECNICO"), modo);
        a.permissoes = chaves;
        break;
    case Quem::Operador:
        // An operator gets a platform record and no company record, and that difference is what
        // the "sem_registro" cases test.
        a.plataformaUsuario =
            QJsonObject{{QStringLiteral("id"), QStringLiteral("p1")}, {QStringLiteral("nome"), QStringLiteral("OP")}};
        break;
    case Quem::Ninguem:
        break;
    }
    return a;
}

struct CasoAcesso
{
    // Doubles as the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* nome;
    AcessoUsuario usuario;
    int indice;
    bool permitido;
};

class RegraDeAcesso : public ::testing::TestWithParam<CasoAcesso>
{
};

TEST_P(RegraDeAcesso, decide)
{
    const auto& c = GetParam();
    EXPECT_EQ(c.usuario.canAccessIndex(c.indice), c.permitido) << c.nome;
}

// The table pins how service mode and keys combine. With no mode set, module 3 is open to an
// administrator and 30 is hidden; "BANCADA" turns this round, and "AMBOS" opens 30. A key does not
// override the mode: an employee holding "os_bancada" still cannot open 30 by default. Module 27
// opens even for a user with no records, while 28 opens for an employee and not for an operator
// without a company record. Indices 21, 99 and -1 are refused even to the widest users.
INSTANTIATE_TEST_SUITE_P(
    Modulos, RegraDeAcesso,
    ::testing::Values(CasoAcesso{"admin_campo_os", acesso(Quem::Admin), 3, true},
                      CasoAcesso{"admin_campo_bancada_oculta", acesso(Quem::Admin), 30, false},
                      CasoAcesso{"admin_bancada_os_oculta", acesso(Quem::Admin, QStringLiteral("BANCADA")), 3, false},
                      CasoAcesso{"admin_bancada_minusculo", acesso(Quem::Admin, QStringLiteral("bancada")), 30, true},
                      CasoAcesso{"admin_ambos", acesso(Quem::Admin, QStringLiteral("AMBOS")), 30, true},
                      CasoAcesso{"admin_perfil_minusculo", acesso(Quem::Admin, QString(), {}, QStringLiteral("admin")),
                                 9, true},
                      CasoAcesso{"funcionario_sem_chave", acesso(Quem::Funcionario), 1, false},
                      CasoAcesso{"funcionario_anotacoes_aberto", acesso(Quem::Funcionario), 27, true},
                      CasoAcesso{"funcionario_privacidade_com_registro", acesso(Quem::Funcionario), 28, true},
                      CasoAcesso{"funcionario_com_chave",
                                 acesso(Quem::Funcionario, QString(), {QStringLiteral("despesas")}), 7, true},
                      CasoAcesso{"funcionario_chave_agenda_todos_nao_e_modulo",
                                 acesso(Quem::Funcionario, QString(), {QStringLiteral("agenda_todos")}), 1, false},
                      CasoAcesso{"funcionario_chave_bancada_em_campo",
                                 acesso(Quem::Funcionario, QString(), {QStringLiteral("os_bancada")}), 30, false},
                      CasoAcesso{"operador_sem_registro_todos", acesso(Quem::Operador), 26, true},
                      CasoAcesso{"operador_sem_registro_privacidade", acesso(Quem::Operador), 28, false},
                      CasoAcesso{"operador_campo_sem_bancada", acesso(Quem::Operador), 30, false},
                      CasoAcesso{"ninguem_so_anotacoes", acesso(Quem::Ninguem), 27, true},
                      CasoAcesso{"ninguem_painel", acesso(Quem::Ninguem), 0, false},
                      CasoAcesso{"indice_21_fora_do_catalogo", acesso(Quem::Admin), 21, false},
                      CasoAcesso{"indice_99_fora_do_catalogo", acesso(Quem::Admin), 99, false},
                      CasoAcesso{"indice_negativo", acesso(Quem::Operador), -1, false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(PrimeiroModulo, segue_a_ordem_dos_modulos_iniciais)
{
    EXPECT_EQ(acesso(Quem::Admin).primeiroModuloPermitido(), 0);
    EXPECT_EQ(acesso(Quem::Admin, QStringLiteral("BANCADA")).primeiroModuloPermitido(), 0);
    // With no keys the answer is 1, although the access table refuses 1 to this same user. The
    // result is therefore a fallback and does not prove access; a caller that needs certainty must
    // still ask canAccessIndex. Module 27 is open to this user but is not chosen.
    EXPECT_EQ(acesso(Quem::Funcionario).primeiroModuloPermitido(), 1);
    EXPECT_EQ(acesso(Quem::Funcionario, QString(), {QStringLiteral("venda_rapida")}).primeiroModuloPermitido(), 19);
    EXPECT_EQ(acesso(Quem::Funcionario, QString(), {QStringLiteral("empresa")}).primeiroModuloPermitido(), 16);
    // A module without a screen is passed over.
    EXPECT_EQ(acesso(Quem::Funcionario, QString(), {QStringLiteral("empresa"), QStringLiteral("agenda")})
                  .primeiroModuloPermitido([](int i) { return i != 1; }),
              16);
    // The same fallback holds for a user with no records at all.
    EXPECT_EQ(acesso(Quem::Ninguem).primeiroModuloPermitido(), 1);
}

TEST(CatalogoDePermissoes, tem_as_29_chaves_de_modulo_e_agenda_todos)
{
    const auto& cat = PermissionService::catalogo();
    // The 29 entries already include "agenda_todos". The size is asserted first, so that the set
    // built below can show that no key is repeated: a duplicate would leave fewer than 29 members.
    ASSERT_EQ(cat.size(), 29);
    QSet<QString> chaves;
    for (const auto& item : cat) {
        chaves.insert(item.key);
        EXPECT_TRUE(PermissionService::grupos().contains(item.group)) << item.key.toStdString();
    }
    EXPECT_EQ(chaves.size(), 29);
    // Modules with an empty key are skipped because they are not governed by a permission; each
    // key that a module does name must be one the permission catalogue offers.
    for (const auto& m : modulos::catalogo()) {
        if (!m.chave.isEmpty()) {
            EXPECT_TRUE(chaves.contains(m.chave)) << m.chave.toStdString();
        }
    }
    EXPECT_TRUE(chaves.contains(QStringLiteral("agenda_todos")));
}

struct CasoVersao
{
    // The version handed to compareVersions; the other side of the comparison comes from the
    // service itself.
    const char* versao;
    // 1 when the given version is newer than the running one, 0 when they are equal, -1 when it is
    // older.
    int esperado;
};

class ComparacaoDeVersao : public ::testing::TestWithParam<CasoVersao>
{
};

TEST_P(ComparacaoDeVersao, contra_a_versao_em_execucao)
{
    EXPECT_EQ(AppUpdateService::compareVersions(QString::fromLatin1(GetParam().versao)), GetParam().esperado)
        << GetParam().versao;
}

INSTANTIATE_TEST_SUITE_P(Versoes, ComparacaoDeVersao,
                         ::testing::Values(CasoVersao{"1.0.10", 1}, CasoVersao{"1.0.7+42", 0}, CasoVersao{"1.0", -1},
                                           CasoVersao{"1.0.7.1", 1}, CasoVersao{"1.0.7-beta", -1},
                                           CasoVersao{"1.0.7.0", 0}, CasoVersao{"2", 1}, CasoVersao{"", -1}));

TEST(Integridade, hash_em_maiusculas_com_espacos_e_aceito_e_divergente_recusado)
{
    const QByteArray bytes("instalador");
    // toHex gives 64 lower-case digits; the next check upper-cases them and adds spaces around
    // them, to show that neither makes a correct hash fail.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_NO_THROW(
        AppUpdateService::verificarIntegridade(bytes, QStringLiteral("  ") + hash.toUpper() + QStringLiteral(" ")));
    try {
        AppUpdateService::verificarIntegridade(bytes + "x", hash);
        // FAIL records the failure and returns from the test, so it is reached only when no
        // exception was thrown and the catch below does not swallow it.
        FAIL();
    } catch (const AppUpdateException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O arquivo de atualizacao foi alterado ou esta corrompido."));
    }
    // Three hashes that cannot be compared at all: none, one of 63 digits, and one of the right
    // length whose last character is not hexadecimal. They get a message different from the
    // mismatch above, so the two refusals can be told apart.
    for (const auto& ruim : {std::optional<QString>(), std::optional<QString>(hash.left(63)),
                             std::optional<QString>(hash.left(63) + QStringLiteral("g"))}) {
        try {
            AppUpdateService::verificarIntegridade(bytes, ruim);
            FAIL();
        } catch (const AppUpdateException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Atualizacao sem assinatura de integridade SHA-256 valida."));
        }
    }
}

TEST(Integridade, nome_do_instalador_troca_caracteres_proibidos)
{
    AppUpdateInfo info;
    // The space and the slash each become an underscore while the dots stay, giving 1.0.8_beta_2.
    // A slash left in place would split the name into a folder and a file.
    info.version = QStringLiteral("1.0.8 beta/2");
    EXPECT_EQ(AppUpdateService::caminhoInstalador(info, QStringLiteral("/tmp/x")),
              QStringLiteral("/tmp/x/Calvetra-1.0.8_beta_2.exe"));
    // Only the platform changes here, and the extension follows it; the default platform used
    // above gives .exe.
    info.platform = AppUpdatePlatform::Android;
    EXPECT_TRUE(AppUpdateService::caminhoInstalador(info, QStringLiteral("/tmp/x")).endsWith(QStringLiteral(".apk")));
}

TEST(ResponsiveFormRow, lado_a_lado_quando_o_mais_estreito_cabe)
{
    // Two gaps of 12 leave 500 of the 524 pixels, and the smallest weight takes 2 of 8 shares: 500
    // * 2 / 8 = 125.
    EXPECT_DOUBLE_EQ(ResponsiveFormRow::larguraMaisEstreita(524, {2, 4, 2}, 12), 125.0);
    QList<QWidget*> campos{new QLineEdit, new QLineEdit, new QLineEdit};
    // The 120 is the least width the narrowest field may have before the row gives up standing
    // side by side. At 524 that field gets 125 and fits; at 490, with the same gaps, it would get
    // (490 - 24) * 2 / 8 = 116.5 and the row stacks.
    ResponsiveFormRow row(campos, 120, {2, 4, 2});
    row.resize(524, 40);
    row.show();
    EXPECT_TRUE(row.isRow());
    row.resize(490, 40);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row.isRow());
    // A row without fields must not divide by an empty set of weights or reserve height.
    ResponsiveFormRow vazio({}, 120);
    EXPECT_EQ(vazio.sizeHint().height(), 0);
}

// The row's layout runs on posted events.
void assentar()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// A control's vertical extent in the row's coordinates (the further controls sit in a widget of their own).
std::pair<int, int> faixaVertical(const QWidget* w, const QWidget* barra)
{
    // mapTo requires barra to be an ancestor of w, at whatever depth, so this works only for
    // controls already placed in the toolbar.
    const QPoint topo = w->mapTo(barra, QPoint(0, 0));
    // The bottom is inclusive: a control 30 high at 0 gives {0, 29}. Tests for "below" can
    // therefore use a strict greater-than between one top and another bottom.
    return {topo.y(), topo.y() + w->height() - 1};
}

int centroY(const QWidget* w, const QWidget* barra)
{
    // Integer division rounds the half pixel away, so heights 29 and 30 starting at the same top
    // share the centre 14.
    const auto [topo, base] = faixaVertical(w, barra);
    return (topo + base) / 2;
}

// A search row in a window: side by side when wide; narrowed, the window keeps the width asked for and the
// buttons go below the search; widened again, one row.
// A stored choice no longer offered (an inactive account, a category renamed away) stays chosen and visible,
// so a save keeps it; an empty one chooses "none", or nothing where there is no "none".
TEST(FillChoice, valor_guardado_fora_da_lista_continua_escolhido)
{
    const QJsonArray contas{QJsonObject{{"id", "c1"}, {"nome", "CAIXA"}}, QJsonObject{{"id", "c2"}, {"nome", "BANCO"}}};
    const struct
    {
        // A null nenhuma means the combo offers no "none" entry, atual is the stored value, and
        // ausente is the label for a stored value missing from the list. The last two are the text
        // and data expected to be selected.
        const char *caso, *nenhuma, *atual, *ausente, *texto, *valor;
        // Expected entries: the two accounts, one more when "none" is offered, and one more when
        // the stored value had to be added. So "c9" gives 2 + 1 + 1 = 4, and the case with neither
        // gives 2.
        int itens;
    } casos[] = {
        {"oferecido", "Nenhuma", "c2", "(conta inativa)", "BANCO", "c2", 3},
        {"fora da lista", "Nenhuma", "c9", "(conta inativa)", "(conta inativa)", "c9", 4},
        {"fora da lista sem rotulo", "Nenhuma", "MATERIAL", "", "MATERIAL", "MATERIAL", 4},
        {"vazio com nenhuma", "Nenhuma", "", "(conta inativa)", "Nenhuma", "", 3},
        {"vazio sem nenhuma", nullptr, "", "(conta inativa)", "", "", 2},
    };
    for (const auto& k : casos) {
        QComboBox combo;
        // An entry left from an earlier fill; the counts hold only if fillChoice clears the combo
        // before adding its own. Without the clearing, each case would show one entry too many.
        combo.addItem(QStringLiteral("antigo"), QStringLiteral("x"));
        PageParts::fillChoice(&combo, k.nenhuma ? QString::fromUtf8(k.nenhuma) : QString(), contas,
                              QString::fromUtf8(k.atual), QString::fromUtf8(k.ausente));
        EXPECT_EQ(combo.count(), k.itens) << k.caso;
        // With an empty label the stored value itself is shown, as "MATERIAL" is. With no "none"
        // entry and nothing stored, no entry is selected, and both text and data read as empty.
        EXPECT_EQ(combo.currentText(), QString::fromUtf8(k.texto)) << k.caso;
        EXPECT_EQ(combo.currentData().toString(), QString::fromUtf8(k.valor)) << k.caso;
    }
}

TEST(PageToolbar, busca_empilha_quando_nao_cabe_sem_alargar_a_janela)
{
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    auto* busca = new QLineEdit;
    auto* novo = new QPushButton(QStringLiteral("Novo registro com nome longo"));
    auto* ajuda = new QPushButton(QStringLiteral("?"));
    auto* barra =
        new PageToolbar(&janela, {.nome = QStringLiteral("Teste"), .forma = PageToolbar::Forma::Busca}, nullptr);
    barra->setPrincipal(busca, 220);
    barra->adicionar(novo);
    barra->adicionar(ajuda);
    l->addWidget(barra);
    janela.resize(900, 200);
    janela.show();
    assentar();
    EXPECT_FALSE(barra->empilhada());
    EXPECT_EQ(centroY(novo, barra), centroY(busca, barra));
    EXPECT_GE(busca->width(), 220);

    // Wide enough for the two buttons side by side, with 60 for margins and spacing, but not for
    // the search and a button on one line.
    const int estreita = novo->sizeHint().width() + ajuda->sizeHint().width() + 60;
    // Guards the premise: if font or style made this width sufficient for the search and the first
    // button, the stacking checks below would prove nothing.
    ASSERT_LT(estreita, 220 + novo->sizeHint().width());
    janela.resize(estreita, 200);
    assentar();
    // A layout can force a window wider than the size asked for through its minimum width;
    // equality shows that the toolbar did not.
    EXPECT_EQ(janela.width(), estreita);
    EXPECT_TRUE(barra->empilhada());
    EXPECT_GT(faixaVertical(novo, barra).first, faixaVertical(busca, barra).second);
    EXPECT_EQ(centroY(novo, barra), centroY(ajuda, barra));
    EXPECT_LE(barra->geometry().right(), janela.width());

    janela.resize(900, 200);
    assentar();
    EXPECT_FALSE(barra->empilhada());
    // A control hidden leaves room: the row holds at a width where it did not before.
    janela.resize(220 + novo->sizeHint().width() + 40, 200);
    assentar();
    // The width covers the search, the first button and 40 more, which is too little once the
    // second button needs its place. Hiding that button must trigger a new decision without any
    // resize.
    EXPECT_TRUE(barra->empilhada());
    ajuda->hide();
    assentar();
    EXPECT_FALSE(barra->empilhada());
}

// A search row with only the help and refresh buttons: they stand beside the search while it keeps its width,
// and on a line of their own at the right when it would not.
TEST(PageToolbar, busca_sem_outros_controles_leva_os_botoes_para_baixo_a_direita)
{
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    auto* busca = new QLineEdit;
    auto* barra = new PageToolbar(&janela,
                                  {.nome = QStringLiteral("Teste"),
                                   .dicaAjuda = QStringLiteral("Ajuda"),
                                   .passos = [] { return QList<AppTutorialStep>{}; },
                                   .tutorialAoMostrar = false,
                                   .atualizar = [] {},
                                   .forma = PageToolbar::Forma::Busca},
                                  nullptr);
    barra->setPrincipal(busca, 220);
    l->addWidget(barra);
    janela.resize(900, 200);
    janela.show();
    assentar();
    QToolButton* atualizar = barra->botaoAtualizar();
    // Asserted rather than expected, because the pointer is used right after.
    ASSERT_NE(atualizar, nullptr);
    EXPECT_FALSE(barra->empilhada());
    EXPECT_LE(std::abs(centroY(atualizar, barra) - centroY(busca, barra)), 1); // one line, heights apart

    // Below the 220 the search asks for, so the button cannot stay beside it.
    const int estreita = 200;
    janela.resize(estreita, 200);
    assentar();
    EXPECT_EQ(janela.width(), estreita);
    EXPECT_TRUE(barra->empilhada());
    EXPECT_GT(faixaVertical(atualizar, barra).first, faixaVertical(busca, barra).second);
    // The button's last pixel column must be the toolbar's last one: coordinates start at 0, so
    // that is width - 1.
    EXPECT_EQ(atualizar->mapTo(barra, QPoint(atualizar->width() - 1, 0)).x(), barra->width() - 1);
}

// Buttons alone stand at the right; stacked, they wrap one below the other.
TEST(PageToolbar, botoes_a_direita_e_um_abaixo_do_outro_quando_estreita)
{
    QWidget janela;
    auto* l = new QVBoxLayout(&janela);
    auto* a = new QPushButton(QStringLiteral("Processar agora mesmo"));
    auto* b = new QPushButton(QStringLiteral("Novo contrato agora"));
    auto* barra = new PageToolbar(&janela, {.nome = QStringLiteral("Teste")}, nullptr);
    barra->adicionar(a);
    barra->adicionar(b);
    l->addWidget(barra);
    janela.resize(900, 200);
    janela.show();
    assentar();
    EXPECT_FALSE(barra->empilhada());
    // Rearranged, this says that the right edge of the first button lies past the middle of the
    // toolbar; the next check pins the second button to the right edge exactly.
    EXPECT_GT(a->mapTo(barra, QPoint(0, 0)).x(), barra->width() / 2 - a->width());
    EXPECT_EQ(b->mapTo(barra, QPoint(b->width() - 1, 0)).x(), barra->width() - 1);
    // Room for the wider button plus 40, so the two cannot share a line and must wrap.
    const int estreita = std::max(a->sizeHint().width(), b->sizeHint().width()) + 40;
    janela.resize(estreita, 200);
    assentar();
    EXPECT_EQ(janela.width(), estreita);
    EXPECT_TRUE(barra->empilhada());
    EXPECT_GT(faixaVertical(b, barra).first, faixaVertical(a, barra).second);
}

// Keeps the order of the modules, so comparing its result checks order as well as content.
QStringList titulos(const QList<PanelModule>& mods)
{
    QStringList r;
    for (const auto& m : mods)
        r << m.title;
    return r;
}

// Gives each test its own temporary root, so shortcuts stored by one test do not reach another.
// The root is reset in TearDown, before the member m_dir is destroyed and its folder removed.
class Painel : public ::testing::Test
{
protected:
    void SetUp() override { AppPaths::setRootForTests(m_dir.path()); }
    void TearDown() override { AppPaths::setRootForTests(QString()); }
    QTemporaryDir m_dir;
};

TEST_F(Painel, acesso_rapido_padrao_e_de_funcionario)
{
    const auto admin = acesso(Quem::Admin);
    // The panel gets its access rule as a callback that holds the user by reference, so the user
    // must be declared before the panel and outlive it.
    CompactHomePanel p1(QStringLiteral("Ana"), QStringLiteral("admin-1"), {},
                        [&](int i) { return admin.canAccessIndex(i); });
    EXPECT_EQ(titulos(p1.quickRow()),
              (QStringList{QStringLiteral("Agenda"), QStringLiteral("Clientes"), QStringLiteral("Ordens de Serviço"),
                           QStringLiteral("Orçamentos"), QStringLiteral("Venda Rápida"),
                           QStringLiteral("Resumo Financeiro")}));
    const auto func =
        acesso(Quem::Funcionario, QString(), {QStringLiteral("clientes"), QStringLiteral("funcionarios")});
    CompactHomePanel p2(QStringLiteral("Bia"), QStringLiteral("func-1"), {},
                        [&](int i) { return func.canAccessIndex(i); });
    // The employee holds two keys but sees four cards: notes and privacy need no key, as cases 27
    // and 28 of the access table show.
    EXPECT_EQ(titulos(p2.quickRow()),
              (QStringList{QStringLiteral("Clientes"), QStringLiteral("Anotações"), QStringLiteral("Funcionários"),
                           QStringLiteral("Privacidade e LGPD")}));
}

TEST_F(Painel, busca_sem_acentos_respeita_o_modo_de_servico)
{
    const auto campo = acesso(Quem::Admin);
    CompactHomePanel p(QString(), QStringLiteral("x"), {}, [&](int i) { return campo.canAccessIndex(i); });
    EXPECT_EQ(titulos(p.modulosFiltrados(QStringLiteral("despesa"))),
              (QStringList{QStringLiteral("Despesas"), QStringLiteral("Categorias de Despesas")}));
    // The word is not in the title found, so the search looks at more than titles; it also ignores
    // case and accents.
    EXPECT_EQ(titulos(p.modulosFiltrados(QStringLiteral("MOVIMENTACOES"))),
              QStringList{QStringLiteral("Controle de Estoque")});
    // The default mode hides the bench module from the search too; with "AMBOS" the same query
    // finds it below.
    EXPECT_TRUE(p.modulosFiltrados(QStringLiteral("bancada")).isEmpty());
    // A query of blanks matches nothing rather than listing every module.
    EXPECT_TRUE(p.modulosFiltrados(QStringLiteral("   ")).isEmpty());
    const auto ambos = acesso(Quem::Admin, QStringLiteral("AMBOS"));
    CompactHomePanel q(QString(), QStringLiteral("x"), {}, [&](int i) { return ambos.canAccessIndex(i); });
    EXPECT_EQ(titulos(q.modulosFiltrados(QStringLiteral("bancada"))), QStringList{QStringLiteral("OS de Bancada")});
}

TEST_F(Painel, atalhos_salvos_sao_restaurados_por_usuario_e_itens_ruins_ignorados)
{
    const auto admin = acesso(Quem::Admin);
    auto pode = [&](int i) { return admin.canAccessIndex(i); };
    {
        // This panel is destroyed at the end of the block, so the next one for the same user can
        // get the list only from what was stored.
        CompactHomePanel p(QString(), QStringLiteral("user-a"), {}, pode);
        p.saveShortcuts({25, 7, 9});
    }
    CompactHomePanel outra(QString(), QStringLiteral("user-a"), {}, pode);
    EXPECT_EQ(outra.shortcuts(), (QList<int>{25, 7, 9}));
    EXPECT_EQ(outra.quickRow().first().id, 25);
    // Another user has nothing stored and gets the default shortcuts, which shows that the storage
    // key depends on the user.
    CompactHomePanel outroUsuario(QString(), QStringLiteral("user-b"), {}, pode);
    EXPECT_EQ(outroUsuario.shortcuts(), CompactHomePanel::atalhosPadrao());

    // Written straight to the preferences to get past saveShortcuts: one entry that is not a
    // number, two numbers that cannot be shown, and one valid shortcut.
    Preferences::instance().setStringList(
        CompactHomePanel::storageKey(QStringLiteral("user-c")),
        {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("7")});
    CompactHomePanel ruim(QString(), QStringLiteral("user-c"), {}, pode);
    const auto linha = ruim.quickRow();
    // first() on an empty list is undefined, so the test stops here if nothing survived the
    // filtering.
    ASSERT_FALSE(linha.isEmpty());
    EXPECT_EQ(linha.first().id, 7); // 0 has no card, 30 is hidden in "CAMPO"
}

} // namespace

// ---- module catalogue ------------------------------------------------------------------------------------

TEST(Catalogo, cada_indice_tem_um_titulo_um_icone_e_no_maximo_uma_chave)
{
    QSet<int> indices;
    QSet<QString> chaves;
    for (const ModuloInfo& m : modulos::catalogo()) {
        SCOPED_TRACE(m.index);
        EXPECT_FALSE(indices.contains(m.index));
        indices.insert(m.index);
        EXPECT_FALSE(m.titulo.isEmpty());
        EXPECT_FALSE(MaterialIcon::glyph(m.icone).isEmpty()) << qPrintable(m.icone); // drawable from the font
        EXPECT_FALSE(m.menu.isEmpty());                                              // every module has its menu entry
        // A key exactly when the rule goes by key; a key names one module only.
        EXPECT_EQ(m.chave.isEmpty(), m.regra != RegraAcesso::PorChave);
        // A position in the permission list goes with a key: a module without one carries a
        // negative order, and a keyed module must not.
        EXPECT_EQ(m.chave.isEmpty(), m.ordemPermissao < 0);
        if (!m.chave.isEmpty()) {
            EXPECT_FALSE(chaves.contains(m.chave));
            chaves.insert(m.chave);
        }
        if (m.temCard()) {
            EXPECT_FALSE(m.subtitulo.isEmpty());
            EXPECT_FALSE(MaterialIcon::glyph(m.iconeCard).isEmpty()) << qPrintable(m.iconeCard);
            EXPECT_TRUE(m.cor.isValid());
        }
        // A negative order means the module is not in the bottom bar, so its bar icon is not
        // checked.
        if (m.ordemBarra >= 0) {
            EXPECT_FALSE(MaterialIcon::glyph(m.iconeBarra).isEmpty()) << qPrintable(m.iconeBarra);
        }
    }
    for (const auto& g : modulos::gruposMenu())
        EXPECT_FALSE(MaterialIcon::glyph(g.icone).isEmpty()) << qPrintable(g.icone);
    // Every key of the permission catalogue names one module, but the extra keys that open none.
    QSet<QString> extras;
    for (const auto& e : modulos::permissoesExtras())
        extras.insert(e.chave);
    // The inequality of the two booleans is an exclusive or: a key found in both sets fails, and
    // so does a key found in neither.
    for (const auto& item : PermissionService::catalogo())
        EXPECT_TRUE(chaves.contains(item.key) != extras.contains(item.key)) << item.key.toStdString();
}

// The orders are the product's, pinned on purpose: a new module names its index here (README, "Adding a module").
TEST(Catalogo, menu_barra_e_painel_nas_ordens_fixas)
{
    QList<int> menu;
    for (const auto& [index, grupo] : modulos::entradasMenu())
        menu.append(index);
    // Index 20 stands twice because it belongs to two menu groups, so this list has one entry more
    // than there are distinct modules. Code that walks the menu must not take an index as a unique
    // position.
    EXPECT_EQ(menu, (QList<int>{0, 27, 1, 2,  3,  30, 22, 19, 26, 4,  5,  6,  7,  24, 20, 29,
                                8, 25, 9, 10, 11, 12, 13, 20, 14, 15, 16, 17, 28, 18, 23}));
    EXPECT_EQ(modulos::entradasDoGrupo(GrupoMenu::Operacao), (QList<int>{1, 2, 3, 30, 22, 19}));
    EXPECT_EQ(modulos::gruposDoModulo(20), (QList<GrupoMenu>{GrupoMenu::Financeiro, GrupoMenu::Cadastros}));
    EXPECT_EQ(modulos::barraInferior(), (QList<int>{0, 1, 3, 2}));
    EXPECT_EQ(modulos::modulosComCard(), (QList<int>{1, 2,  3, 30, 22, 19, 27, 4,  5,  6,  7,  20, 24, 26, 29,
                                                     8, 25, 9, 10, 11, 12, 13, 14, 15, 16, 18, 23, 17, 28}));
    // The panel sections are not the menu groups: 27 is in this section but not in the menu group
    // of the same name, and 20 is in the Cadastros group but not in that section.
    EXPECT_EQ(modulos::modulosDaSecao(SecaoPainel::Operacao), (QList<int>{1, 2, 3, 30, 22, 19, 27}));
    EXPECT_EQ(modulos::modulosDaSecao(SecaoPainel::Cadastros), (QList<int>{8, 25, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(modulos::modulosDaSecao(SecaoPainel::Configuracoes), (QList<int>{18, 23, 17, 28}));
    // The app bar and the home card spell some titles and draw some icons differently, on purpose.
    const auto orcamentos = *modulos::porIndice(22);
    EXPECT_EQ(orcamentos.titulo, QStringLiteral("Orcamentos"));
    EXPECT_EQ(orcamentos.tituloCard, QStringLiteral("Orçamentos"));
    const auto resumo = *modulos::porIndice(4);
    EXPECT_EQ(resumo.icone, QStringLiteral("analytics_outlined"));
    EXPECT_EQ(resumo.iconeCard, QStringLiteral("account_balance_outlined"));
}

// ---- test support ----------------------------------------------------------------------------------------

TEST(Espera, tarefa_que_nao_termina_falha_no_prazo_em_vez_de_travar)
{
    // A coroutine that suspends for good, used to prove that the wait ends by its own deadline.
    auto nunca = []() -> QCoro::Task<int> {
        QTimer parado; // never started: its signal never comes
        co_await qCoro(&parado, &QTimer::timeout);
        co_return 1;
    };
    EXPECT_THROW(vt::wait(nunca(), 50), vt::WaitTimeout);
    // A task that finishes passes its value through the same wait, so the deadline does not
    // disturb the normal path.
    EXPECT_EQ(vt::wait([]() -> QCoro::Task<int> { co_return 7; }(), 50), 7);
    // Passes only when the statement produces exactly one non-fatal failure containing that text:
    // waitUntil must report what it was waiting for, and must not abort the test.
    EXPECT_NONFATAL_FAILURE(vt::waitUntil([] { return false; }, "algo que nunca acontece", 50),
                            "algo que nunca acontece");
}
