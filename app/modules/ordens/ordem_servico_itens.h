#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <optional>

class QWidget;

// The catalogue pickers and line dialogs of the order form, and the quick customer.
namespace OrdemServicoItens {

QCoro::Task<void> abrirSeletorServico(QWidget* parent, QJsonArray servicos, std::function<void(QJsonObject)> adicionar);
QCoro::Task<void> abrirSeletorProduto(QWidget* parent, QJsonArray produtos, std::function<void(QJsonObject)> adicionar);
QCoro::Task<std::optional<QJsonObject>> detalheServico(QWidget* parent, QJsonObject servico);
QCoro::Task<std::optional<QJsonObject>> detalheProduto(QWidget* parent, QJsonObject produto);
// The stored customer row, or none when closed without saving.
QCoro::Task<std::optional<QJsonObject>> novoCliente(QWidget* parent, QString empresaId);

} // namespace OrdemServicoItens
