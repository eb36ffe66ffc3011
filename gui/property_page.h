#pragma once

#include <QString>
#include <QWidget>

// A page of the property sheet: a tab caption and the activation the sheet calls each time the
// page becomes the visible one (also the first time).
class PropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPage(const QString& caption, QWidget* parent = nullptr)
        : QWidget(parent), m_caption(caption) {}

    QString caption() const { return m_caption; }
    virtual bool OnSetActive() { return true; }

private:
    QString m_caption;
};
