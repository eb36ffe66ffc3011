#include "ui/velcora_dlg_mode.h"

namespace {

// Template 153 is 487 x 280 dialog units; the scan page's template sets the scale.
constexpr int kWidth = 852;
constexpr int kHeight = 490;

}  // namespace

CVelcoraDlg_MODE::CVelcoraDlg_MODE(QWidget* parent) : PropertyPage("Pre edit mode", parent) {
    setFixedSize(kWidth, kHeight);
}
