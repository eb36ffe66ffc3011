#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include "gui/modal_dialog.h"

// The operator's message dialogs: a title and a centred message in a large font.
class MessageDialog : public ModalDialog {
    Q_OBJECT
public:
    void setTitle(const QString& title) { m_title = title; }
    void setMessage(const QString& message) { m_message = message; }

protected:
    MessageDialog(QWidget* parent, QLabel* (*setup)(MessageDialog*));
    void OnInitDialog() override;

private:
    QString m_title;
    QFont m_font;
    QLabel* m_text;
    QString m_message;
};

// A message with one "OK" button (template 156).
class OK : public MessageDialog {
    Q_OBJECT
public:
    explicit OK(QWidget* parent = nullptr);
};

// A question with "OK" and "Cancel" (template 155); runs to 1 or 2.
class OKCANCLE : public MessageDialog {
    Q_OBJECT
public:
    explicit OKCANCLE(QWidget* parent = nullptr);
};
