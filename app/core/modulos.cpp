#include "core/modulos.h"

namespace modulos {

const QList<ModuloInfo>& catalogo()
{
    static const QList<ModuloInfo> lista = {
        {0, QStringLiteral("Painel"), QStringLiteral("painel")},
        {1, QStringLiteral("Agenda"), QStringLiteral("agenda")},
        {2, QStringLiteral("Clientes"), QStringLiteral("clientes")},
        {3, QStringLiteral("Ordens de Serviço"), QStringLiteral("ordens_servico")},
        {4, QStringLiteral("Resumo Financeiro"), QStringLiteral("resumo_financeiro")},
        {5, QStringLiteral("Contas"), QStringLiteral("contas")},
        {6, QStringLiteral("Contas a Receber"), QStringLiteral("contas_receber")},
        {7, QStringLiteral("Despesas"), QStringLiteral("despesas")},
        {8, QStringLiteral("Compras de Produtos"), QStringLiteral("compras_produtos")},
        {9, QStringLiteral("Funcionários"), QStringLiteral("funcionarios")},
        {10, QStringLiteral("Produtos"), QStringLiteral("produtos")},
        {11, QStringLiteral("Categorias de Produtos"), QStringLiteral("categorias_produtos")},
        {12, QStringLiteral("Serviços"), QStringLiteral("servicos")},
        {13, QStringLiteral("Categorias de Serviços"), QStringLiteral("categorias_servicos")},
        {14, QStringLiteral("Fornecedores"), QStringLiteral("fornecedores")},
        {15, QStringLiteral("Formas de Pagamento"), QStringLiteral("formas_pagamento")},
        {16, QStringLiteral("Empresa"), QStringLiteral("empresa")},
        {17, QStringLiteral("Atualizacoes"), QStringLiteral("atualizacoes")},
        {18, QStringLiteral("Configurações dos Formulários"), QStringLiteral("configuracoes_os")},
        {19, QStringLiteral("Venda Rápida"), QStringLiteral("venda_rapida")},
        {20, QStringLiteral("Categorias de Despesas"), QStringLiteral("categorias_despesas")},
        {22, QStringLiteral("Orcamentos"), QStringLiteral("orcamentos")},
        {23, QStringLiteral("Personalizacao de Documentos"), QStringLiteral("personalizacao_documentos")},
        {24, QStringLiteral("Contratos Recorrentes"), QStringLiteral("contratos")},
        {25, QStringLiteral("Controle de Estoque"), QStringLiteral("estoque")},
        {26, QStringLiteral("Indicadores e Graficos"), QStringLiteral("indicadores")},
        {27, QStringLiteral("Anotacoes"), QString()},
        {28, QStringLiteral("Privacidade e LGPD"), QString()},
        {29, QStringLiteral("Comissões"), QStringLiteral("comissoes")},
        {30, QStringLiteral("OS de Bancada"), QStringLiteral("os_bancada")},
    };
    return lista;
}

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

QString modoOs(const std::optional<QJsonObject>& empresaUsuario)
{
    if (!empresaUsuario)
        return QStringLiteral("CAMPO");
    const QJsonValue v = empresaUsuario->value(QStringLiteral("modo_os"));
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("CAMPO");
    return v.toVariant().toString().toUpper();
}

bool modoOsPermiteIndex(const QString& modo, int index)
{
    if (index == kOrdensServico)
        return modo != QLatin1String("BANCADA");
    if (index == kOsBancada)
        return modo != QLatin1String("CAMPO");
    return true;
}

} // namespace modulos

bool AcessoUsuario::isAdminEmpresa() const
{
    if (plataformaUsuario)
        return true;
    return empresaUsuario
        && empresaUsuario->value(QStringLiteral("perfil")).toVariant().toString().toUpper() == QLatin1String("ADMIN");
}

bool AcessoUsuario::canAccessIndex(int index) const
{
    const auto modulo = modulos::porIndice(index);
    if (!modulo)
        return false;
    if (index == modulos::kAnotacoes)
        return true;
    if (index == modulos::kPrivacidade)
        return empresaUsuario.has_value();
    if (!modulos::modoOsPermiteIndex(modoOs(), index))
        return false;
    if (isAdminEmpresa())
        return true;
    return modulo->chave.isEmpty() || permissoes.contains(modulo->chave);
}

bool AcessoUsuario::hasAnyAccess(const QList<int>& indexes) const
{
    for (int i : indexes) {
        if (canAccessIndex(i))
            return true;
    }
    return false;
}

int AcessoUsuario::primeiroModuloPermitido(const std::function<bool(int)>& disponivel) const
{
    for (int i : {0, 1, 2, 3, 19, 16}) {
        if (canAccessIndex(i) && (!disponivel || disponivel(i)))
            return i;
    }
    return modulos::kAgenda;
}
