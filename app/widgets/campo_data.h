#pragma once

class QLabel;
class QLineEdit;

// A date field people may type in as well as pick from its calendar: "15/01/2027" or "15012027", written back as
// "15/01/2027" once they leave the field. An impossible date stays as typed, for the form's check to name it; the
// error it put in `erro` goes once the text is a date (or empty, unless `obrigatoria`).
void prepararCampoData(QLineEdit* campo, QLabel* erro = nullptr, bool obrigatoria = false);
