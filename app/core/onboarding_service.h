#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// The company set-up wizard's progress, one `empresa_onboarding` row per company.
class OnboardingService final
{
public:
    QCoro::Task<std::optional<QJsonObject>> carregar(QString empresaId);
    QCoro::Task<void> salvarEtapa(QString empresaId, int etapa);
    QCoro::Task<void> concluir(QString empresaId);
    // The stored company name is filled in; fails when the company row cannot be read.
    QCoro::Task<bool> empresaEstaPronta(QString empresaId);
    // Some active company user other than an administrator holds at least one permission.
    QCoro::Task<bool> primeiroFuncionarioConfigurado(QString empresaId);
};
