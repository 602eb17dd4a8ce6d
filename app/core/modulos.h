#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The main screen's modules. The index is fixed (the home panel stores it), and everything the shell shows of
// a module (title, key, menu entry, bottom-bar destination, home card, access rule) is one row of the table
// in modulos.cpp; the menu, drawer, bottom bar, home panel, search and access rules all read it.

enum class GrupoMenu { Nenhum, Topo, Operacao, Financeiro, Cadastros, Final };
enum class SecaoPainel { Nenhuma, Operacao, Financeiro, Cadastros, Configuracoes };
// Who may open a module beyond the service mode: by its key, anyone, or anyone with a company-user record.
enum class RegraAcesso { PorChave, Livre, ComRegistroEmpresa };

// One entry of the menu: its group and its place in the whole menu (a module may stand in two groups).
struct LugarMenu
{
    GrupoMenu grupo = GrupoMenu::Nenhum;
    int ordem = 0;
};

struct ModuloInfo
{
    int index = -1;
    QString titulo; // app bar and menu label
    QString chave;  // permission key; empty when the rule is not by key
    RegraAcesso regra = RegraAcesso::PorChave;
    QString modoOculto; // the service mode ("BANCADA"/"CAMPO") that hides the module, or empty
    QString icone;      // menu icon
    QList<LugarMenu> menu;
    // Permission screen: label, group and place in the list (-1 when there is no key).
    QString rotuloPermissao;
    QString grupoPermissao;
    int ordemPermissao = -1;
    // Home card (the panel writes some titles with accents the app bar leaves out, and may draw another
    // icon); no card when `tituloCard` is empty. Cards follow the table's order.
    QString tituloCard;
    QString subtitulo;
    QString iconeCard;
    QColor cor;
    SecaoPainel secao = SecaoPainel::Nenhuma;
    // Bottom bar destination (narrow windows), or -1.
    int ordemBarra = -1;
    QString rotuloBarra;
    QString iconeBarra;

    bool temCard() const { return !tituloCard.isEmpty(); }
};

struct GrupoMenuInfo
{
    GrupoMenu grupo;
    QString nome;
    QString icone;
    bool abertoNoInicio;
};

struct SecaoPainelInfo
{
    SecaoPainel secao;
    QString titulo;
    QString linha;
};

// A permission the administrator may grant that opens no module of its own.
struct PermissaoExtra
{
    QString chave;
    QString rotulo;
    QString grupo;
    int ordem;
};

namespace modulos {

inline constexpr int kPainel = 0;
inline constexpr int kAgenda = 1;
inline constexpr int kClientes = 2;
inline constexpr int kOrdensServico = 3;
inline constexpr int kResumoFinanceiro = 4;
inline constexpr int kContas = 5;
inline constexpr int kContasReceber = 6;
inline constexpr int kDespesas = 7;
inline constexpr int kFuncionarios = 9;
inline constexpr int kFormasPagamento = 15;
inline constexpr int kEmpresa = 16;
inline constexpr int kAtualizacoes = 17;
inline constexpr int kConfiguracoesFormularios = 18;
inline constexpr int kVendaRapida = 19;
inline constexpr int kCategoriasDespesas = 20;
inline constexpr int kOrcamentos = 22;
inline constexpr int kPersonalizacaoDocumentos = 23;
inline constexpr int kContratos = 24;
inline constexpr int kIndicadores = 26;
inline constexpr int kAnotacoes = 27;
inline constexpr int kPrivacidade = 28;
inline constexpr int kComissoes = 29;
inline constexpr int kOsBancada = 30;
inline constexpr int kComprasProdutos = 8;
inline constexpr int kProdutos = 10;
inline constexpr int kCategoriasProdutos = 11;
inline constexpr int kServicos = 12;
inline constexpr int kCategoriasServicos = 13;
inline constexpr int kFornecedores = 14;
inline constexpr int kControleEstoque = 25;

// In home-card order (module 0, which has no card, first).
const QList<ModuloInfo>& catalogo();
std::optional<ModuloInfo> porIndice(int index);
bool existe(int index);
QString titulo(int index); // empty for an index outside the catalogue

// The menu's groups in menu order, and the entries (index, group) of the whole menu from top to bottom.
const QList<GrupoMenuInfo>& gruposMenu();
QList<std::pair<int, GrupoMenu>> entradasMenu();
QList<int> entradasDoGrupo(GrupoMenu grupo);
// The groups whose entries include the module (20 stands in two).
QList<GrupoMenu> gruposDoModulo(int index);
QString nomeGrupo(GrupoMenu grupo);

const QList<SecaoPainelInfo>& secoesPainel();
QList<int> modulosDaSecao(SecaoPainel secao);
QList<int> modulosComCard(); // catalogue order
QList<int> barraInferior();  // bottom-bar modules in their order ("Mais" follows them and is no module)

const QList<PermissaoExtra>& permissoesExtras();

// "CAMPO" (the default), "BANCADA" or "AMBOS", upper-cased.
QString modoOs(const std::optional<QJsonObject>& empresaUsuario);
bool modoOsPermiteIndex(const QString& modoOs, int index);

} // namespace modulos

// What the signed-in user is: the inputs of the access rule, loaded once by the main screen.
struct AcessoUsuario
{
    std::optional<QJsonObject> empresaUsuario;
    std::optional<QJsonObject> plataformaUsuario;
    QSet<QString> permissoes;

    QString modoOs() const { return modulos::modoOs(empresaUsuario); }
    bool isAdminEmpresa() const;
    // Indexes outside the catalogue are refused.
    bool canAccessIndex(int index) const;
    bool hasAnyAccess(const QList<int>& indexes) const;
    // The first of 0, 1, 2, 3, 19, 16 that passes and that `disponivel` accepts (a screen exists); 1 when none.
    int primeiroModuloPermitido(const std::function<bool(int)>& disponivel = {}) const;
};
