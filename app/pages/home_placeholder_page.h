#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// Stands for the main screen until it joins: greets the user and offers to sign out.
class HomePlaceholderPage final : public QWidget
{
    Q_OBJECT
public:
    explicit HomePlaceholderPage(QWidget* parent = nullptr);

private:
    void carregar();
    void sair();
    QLabel* m_saudacao;
    QPushButton* m_sair;
};
