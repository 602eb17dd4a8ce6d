#pragma once

#include "core/documento_assinatura_service.h"
#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class BusyButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SignaturePad;

// The modal dialog in which a customer types a name, optionally a CPF, signs on the pad and ticks the
// acceptance statement. Clicking outside does not close it.
class AssinaturaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    static constexpr int kLarguraMaxima = 650;
    static constexpr int kLarguraJanelaLarga = 600;

    AssinaturaDialog(const QString& textoAceite, const QString& titulo, QWidget* parent);

    // The checks, the preparing state, then the result; nothing happens while preparing.
    QCoro::Task<void> confirmar();
    const std::optional<AssinaturaCapturada>& resultado() const { return m_resultado; }
    bool preparando() const { return m_preparando; }
    SignaturePad* pad() const { return m_pad; }

private:
    void setPreparando(bool on);

    QLineEdit* m_nome = nullptr;
    QLabel* m_erroNome = nullptr;
    QLineEdit* m_cpf = nullptr;
    SignaturePad* m_pad = nullptr;
    QPushButton* m_limpar = nullptr;
    QCheckBox* m_aceite = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_confirmar = nullptr;
    bool m_preparando = false;
    std::optional<AssinaturaCapturada> m_resultado;
};

// Shows the dialog over `parent`'s window; the capture, or none when cancelled.
QCoro::Task<std::optional<AssinaturaCapturada>> mostrarDialogAssinatura(QWidget* parent, QString textoAceite,
                                                                        QString titulo);

// The signature service's capture over a screen: none once the screen is gone.
DocumentoAssinaturaService::Captura capturaSobre(QWidget* tela);
