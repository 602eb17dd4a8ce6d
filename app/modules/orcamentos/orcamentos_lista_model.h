#pragma once

#include "orcamentos/core/orcamentos_dados.h"

#include <QAbstractListModel>

// The searched quotes as a list model; each card's texts are worked out once, when the list is set.
class OrcamentosListaModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Papel { OrcamentoRole = Qt::UserRole + 1, CartaoRole };
    struct Cartao
    {
        QJsonObject orcamento;
        QString cliente;
        QString detalhe;
        QString valor;
        QString badge; // empty: the pending cloud icon
        QString erro;  // why the queue could not send it; empty otherwise
        QList<OrcamentosRegras::Acao> acoes;
    };

    explicit OrcamentosListaModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setOrcamentos(const QList<QJsonObject>& orcamentos, const OrcamentosDados& dados);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Cartao& cartao(int row) const { return m_cartoes.at(row); }

private:
    QList<Cartao> m_cartoes;
};
