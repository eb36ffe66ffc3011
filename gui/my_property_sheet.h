#pragma once

#include <QList>
#include <QString>

#include "gui/modal_dialog.h"

class PropertyPage;
class QTabWidget;

// The console's main window: a modal sheet of pages shown as tabs, without OK, Cancel, Apply
// or Help buttons. The close box ends it with 2.
class CMyPropertySheet : public ModalDialog {
    Q_OBJECT
public:
    CMyPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);

    // Adds a page as the next tab; the sheet takes ownership of it.
    void AddPage(PropertyPage* page);
    int pageCount() const;
    PropertyPage* page(int index) const;
    int activeIndex() const;
    void setActivePage(int index);

protected:
    void OnInitDialog() override;

private:
    void activate(int index);

    QTabWidget* m_tabs;
    QList<PropertyPage*> m_pages;
    int m_selectPage;
};
