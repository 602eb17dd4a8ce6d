#pragma once

#include "screen_test.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vt {

// A form's field with an error line: how to leave it wrong, the line a refused save shows, how to make it valid,
// and, where given, another wrong text typed after the refusal, which must leave every line as it was.
struct CampoComErro
{
    std::string formulario; // the form the field is in, as the table names it
    QString erro;           // the error line's object name
    QString mensagem;       // under the field after the refused save
    std::function<void(QWidget*)> estragar, corrigir;
    std::function<void(QWidget*)> errarDeNovo = {};
};

// The error line's text while it shows; empty when hidden.
inline QString erroVisivel(QWidget* form, const QString& nome)
{
    auto* l = form->findChild<QLabel*>(nome);
    return l && !l->isHidden() ? l->text() : QString();
}

// Typing into the form's line field `nome`, key by key, as a person does.
inline std::function<void(QWidget*)> digitar(const char* nome, const char* texto)
{
    return [nome, texto](QWidget* form) {
        auto* e = form->findChild<QLineEdit*>(QLatin1String(nome));
        ASSERT_NE(e, nullptr) << nome;
        digitarCampo(e, QString::fromUtf8(texto));
    };
}

// The same for the form's text box `nome`.
inline std::function<void(QWidget*)> digitarTexto(const char* nome, const char* texto)
{
    return [nome, texto](QWidget* form) {
        auto* e = form->findChild<QPlainTextEdit*>(QLatin1String(nome));
        ASSERT_NE(e, nullptr) << nome;
        e->clear();
        QTest::keyClicks(e, QString::fromUtf8(texto));
    };
}

// Choosing the entry valued `valor` in the form's list `nome` (-1 when `valor` is not offered: nothing chosen).
inline std::function<void(QWidget*)> escolher(const char* nome, std::function<QString()> valor)
{
    return [nome, valor = std::move(valor)](QWidget* form) {
        auto* c = form->findChild<QComboBox*>(QLatin1String(nome));
        ASSERT_NE(c, nullptr) << nome;
        c->setCurrentIndex(c->findData(valor()));
        emit c->activated(c->currentIndex());
    };
}

// Every field of one form left wrong and the form saved: each line shows its message, and still does after
// another wrong text is typed. Then the fields are made valid one at a time: each line goes at once, while those of
// the fields still wrong stay.
inline void errosSomemAoCorrigir(QWidget* form, const std::vector<const CampoComErro*>& campos,
                                 const std::function<void()>& salvar)
{
    for (const CampoComErro* c : campos)
        c->estragar(form);
    salvar();
    for (const CampoComErro* c : campos)
        EXPECT_EQ(erroVisivel(form, c->erro).toStdString(), c->mensagem.toStdString())
            << c->erro.toStdString() << " after saving";
    for (const CampoComErro* errado : campos) {
        if (!errado->errarDeNovo)
            continue;
        errado->errarDeNovo(form);
        for (const CampoComErro* c : campos)
            EXPECT_EQ(erroVisivel(form, c->erro).toStdString(), c->mensagem.toStdString())
                << c->erro.toStdString() << " once " << errado->erro.toStdString() << " is wrong again";
    }
    for (size_t i = 0; i < campos.size(); ++i) {
        campos[i]->corrigir(form);
        for (size_t j = 0; j < campos.size(); ++j)
            EXPECT_EQ(erroVisivel(form, campos[j]->erro).toStdString(),
                      j <= i ? std::string() : campos[j]->mensagem.toStdString())
                << campos[j]->erro.toStdString() << " once " << campos[i]->erro.toStdString() << " is valid";
    }
}

// Runs the table: its rows grouped by form, in the order the forms first appear; `abrir` opens a form, `salvar`
// tries to save it and `fechar` closes it.
inline void errosSomemAoCorrigir(const std::vector<CampoComErro>& tabela,
                                 const std::function<QWidget*(const std::string&)>& abrir,
                                 const std::function<void(const std::string&, QWidget*)>& salvar,
                                 const std::function<void(const std::string&, QWidget*)>& fechar)
{
    std::vector<std::string> ordem;
    for (const CampoComErro& c : tabela)
        if (std::find(ordem.begin(), ordem.end(), c.formulario) == ordem.end())
            ordem.push_back(c.formulario);
    for (const std::string& nome : ordem) {
        SCOPED_TRACE(nome);
        std::vector<const CampoComErro*> campos;
        for (const CampoComErro& c : tabela)
            if (c.formulario == nome)
                campos.push_back(&c);
        QWidget* form = abrir(nome);
        ASSERT_NE(form, nullptr);
        errosSomemAoCorrigir(form, campos, [&] { salvar(nome, form); });
        fechar(nome, form);
    }
}

} // namespace vt
