/*
 * Shows property pages as tabs and calls OnSetActive on the page that comes to the top. m_pages
 * keeps the pages in the order they were added, matching the tab indexes. The starting tab is
 * chosen when the sheet is first shown, so pages have to be added before that.
 */
#include "gui/my_property_sheet.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/property_page.h"

CMyPropertySheet::CMyPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : ModalDialog(parent), m_tabs(new QTabWidget(this)), m_selectPage(selectPage) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_tabs);
}

void CMyPropertySheet::AddPage(PropertyPage* page) {
    m_pages.append(page);
    m_tabs->addTab(page, page->caption());
}

int CMyPropertySheet::pageCount() const { return static_cast<int>(m_pages.size()); }

// An index out of range gives null, which activate checks for.
PropertyPage* CMyPropertySheet::page(int index) const { return m_pages.value(index); }

int CMyPropertySheet::activeIndex() const { return m_tabs->currentIndex(); }

void CMyPropertySheet::setActivePage(int index) { m_tabs->setCurrentIndex(index); }

void CMyPropertySheet::activate(int index) {
    if (PropertyPage* shown = page(index)) shown->OnSetActive();
}

void CMyPropertySheet::OnInitDialog() {
    m_tabs->setCurrentIndex(m_selectPage);
    activate(m_tabs->currentIndex());
    // Connected last, so that selecting the starting tab does not activate its page twice.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMyPropertySheet::activate);
}
