#pragma once

#include <QJsonObject>
#include <QWidget>

#include <optional>

// Decides where a signed-in user goes first, then replaces itself with that screen.
class AppEntryPage final : public QWidget
{
    Q_OBJECT
public:
    explicit AppEntryPage(QWidget* parent = nullptr);

    static constexpr const char* kAcessoBloqueado =
        "Seu acesso está bloqueado ou inativo. Fale com o administrador da empresa.";

    // A company user who may not come in: inactive, blocked or deactivated.
    static bool usuarioBloqueado(const QJsonObject& record);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void decidirDestino();
    bool m_started = false;
};
