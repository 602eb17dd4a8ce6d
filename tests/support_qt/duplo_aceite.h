#pragma once

#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace vt {

// The ways a user answers a dialog twice before it has gone: a double click on the button that accepts, and
// Enter in a field with a click on that button. The events go straight to the widgets, as a click already on its
// way would.
struct DuploAceite
{
    const char* nome;
    void (*fazer)(QWidget* campo, QPushButton* aceitar);
};

inline const DuploAceite duplosAceites[] = {
    {"duplo clique",
     [](QWidget*, QPushButton* aceitar) {
         QTest::mouseClick(aceitar, Qt::LeftButton);
         QTest::mouseDClick(aceitar, Qt::LeftButton);
         QTest::mouseRelease(aceitar, Qt::LeftButton);
     }},
    {"Enter e clique",
     [](QWidget* campo, QPushButton* aceitar) {
         QTest::keyClick(campo, Qt::Key_Return);
         QTest::mouseClick(aceitar, Qt::LeftButton);
     }},
};

} // namespace vt
