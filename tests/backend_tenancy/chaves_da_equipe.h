/*
 * Supplies the one list of permission keys that the tenancy tests loop over, so the read test and
 * the write test create their employees from the same strings in the same order. Position matters
 * as well as text: both tests create one employee per entry and later find that employee by the
 * entry's index. The empty first entry is not sent as a key; callers turn it into an employee with
 * no permissions.
 */
#pragma once

#include <string>
#include <vector>

namespace vt {

// No key, then every key the team screen grants, in its order.
inline const std::vector<std::string>& chavesDaEquipe()
{
    // Built once, on the first call, and shared by the test files that include this header,
    // because the function is inline. A key added here gives both tests one more employee,
    // expected to read just the "*" tables and to save no order until the expectations name it.
    static const std::vector<std::string> chaves = {"",
                                                    "painel",
                                                    "agenda",
                                                    "clientes",
                                                    "ordens_servico",
                                                    "os_bancada",
                                                    "orcamentos",
                                                    "venda_rapida",
                                                    "resumo_financeiro",
                                                    "contas",
                                                    "contas_receber",
                                                    "despesas",
                                                    "categorias_despesas",
                                                    "contratos",
                                                    "indicadores",
                                                    "comissoes",
                                                    "compras_produtos",
                                                    "estoque",
                                                    "funcionarios",
                                                    "produtos",
                                                    "categorias_produtos",
                                                    "servicos",
                                                    "categorias_servicos",
                                                    "fornecedores",
                                                    "formas_pagamento",
                                                    "empresa",
                                                    "configuracoes_os",
                                                    "personalizacao_documentos",
                                                    "atualizacoes"};
    return chaves;
}

} // namespace vt
