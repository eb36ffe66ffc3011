#pragma once

#include "ui/property_page.h"

// The "Pre edit mode" page (template 153), where modes are composed and stored. For now an
// empty page of the template's size; its lists reuse ListEditor and ListRows.
class CVelcoraDlg_MODE : public PropertyPage {
    Q_OBJECT
public:
    explicit CVelcoraDlg_MODE(QWidget* parent = nullptr);
};
