// Waiting for a dialog: the first answer only, once, even when the dialog is answered twice or deleted on close;
// a themed dialog answered twice closes once.

#include "platform_ui/dialog_wait.h"
#include "platform_ui/themed_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "qt_test_support.h"

#include <gtest/gtest.h>

namespace {

// The ways a dialog ends that a wait must survive, and the answer it gets.
struct Fim
{
    const char* nome;
    bool apagaAoFechar;
    void (*fechar)(QDialog*);
    int resposta;
};

const Fim fins[] = {
    {"aceito duas vezes", false,
     [](QDialog* d) {
         d->accept();
         d->accept();
     },
     QDialog::Accepted},
    {"recusado e depois aceito", false,
     [](QDialog* d) {
         d->reject();
         d->accept();
     },
     QDialog::Rejected},
    {"apagado ao fechar", true, [](QDialog* d) { d->accept(); }, QDialog::Accepted},
};

QCoro::Task<int> esperar(QDialog* dialog, int* respostas)
{
    const int r = co_await DialogWait::finished(dialog);
    ++*respostas;
    co_return r;
}

TEST(DialogWait, TakesTheFirstAnswerOnce)
{
    for (const Fim& fim : fins) {
        SCOPED_TRACE(fim.nome);
        QWidget janela;
        QPointer<QDialog> dialog = new QDialog(&janela);
        dialog->setAttribute(Qt::WA_DeleteOnClose, fim.apagaAoFechar);
        dialog->open();
        int respostas = 0;
        auto espera = esperar(dialog, &respostas);
        // Answered from the event loop, as a click is.
        QTimer::singleShot(0, dialog, [d = dialog.data(), fechar = fim.fechar] { fechar(d); });
        EXPECT_EQ(vt::wait(std::move(espera)), fim.resposta);
        // Whatever the second answer queued has run by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(respostas, 1);
        EXPECT_EQ(dialog.isNull(), fim.apagaAoFechar);
        delete dialog;
    }
}

TEST(DialogWait, AThemedDialogAnsweredTwiceClosesOnceUntilShownAgain)
{
    QWidget janela;
    auto* dialog = new ThemedDialog(QStringLiteral("Confirmar"), &janela);
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), ThemedDialog::Role::Primary);
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    QSignalSpy aceito(dialog, &QDialog::accepted);
    QSignalSpy fechado(dialog, &QDialog::finished);
    dialog->open();
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::mouseClick(dialog->buttons().at(1), Qt::LeftButton);
    dialog->accept();
    EXPECT_EQ(aceito.count(), 1);
    EXPECT_EQ(fechado.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->clickedButton(), ok);
    // Shown again, it answers again.
    dialog->open();
    dialog->reject();
    EXPECT_EQ(fechado.count(), 2);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

} // namespace
