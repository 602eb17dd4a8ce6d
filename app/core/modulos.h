#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The main screen's modules: a fixed index per module (the home panel stores these indexes, so they never
// change), its title and the permission key an employee needs.
struct ModuloInfo
{
    int index = -1;
    QString titulo;
    QString chave; // empty: no key (27 is open to all, 28 needs a company-user record)
};

namespace modulos {

inline constexpr int kPainel = 0;
inline constexpr int kAgenda = 1;
inline constexpr int kClientes = 2;
inline constexpr int kOrdensServico = 3;
inline constexpr int kResumoFinanceiro = 4;
inline constexpr int kEmpresa = 16;
inline constexpr int kAtualizacoes = 17;
inline constexpr int kConfiguracoesFormularios = 18;
inline constexpr int kVendaRapida = 19;
inline constexpr int kCategoriasDespesas = 20;
inline constexpr int kPersonalizacaoDocumentos = 23;
inline constexpr int kAnotacoes = 27;
inline constexpr int kPrivacidade = 28;
inline constexpr int kOsBancada = 30;

const QList<ModuloInfo>& catalogo();
std::optional<ModuloInfo> porIndice(int index);
bool existe(int index);
QString titulo(int index); // empty for an index outside the catalogue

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
